#include "byte_stream.h"

namespace korvane {

void TcpStream::read_some(asio::mutable_buffer buffer, IoHandler handler) {
    socket_.async_read_some(buffer, std::move(handler));
}

void TcpStream::write_all(asio::const_buffer buffer, IoHandler handler) {
    asio::async_write(socket_, buffer, std::move(handler));
}

void TcpStream::shutdown_send() noexcept {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::close() noexcept {
    std::error_code ignored;
    socket_.close(ignored);
}

void TcpStream::wait_readable(std::function<void(const std::error_code&)> done) {
    socket_.async_wait(asio::socket_base::wait_read, std::move(done));
}

void TcpStream::cancel() noexcept {
    std::error_code ignored;
    socket_.cancel(ignored);
}

}  // namespace korvane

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

}  // namespace korvane

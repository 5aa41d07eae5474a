/*
 * Packs the texts of many jobs into one buffer, with an entry per job that holds where its texts
 * begin and how long each of the six is. Reading a job cuts the buffer back into views, which hold
 * only until the buffer grows or goes away.
 */
#include "checks/check_batch.h"

#include <limits>
#include <stdexcept>

namespace korvane_pc {

void CheckBatch::reserve(std::size_t jobs, std::size_t text_bytes) {
    entries_.reserve(jobs);
    texts_.reserve(text_bytes);
}

void CheckBatch::add(const CheckJob& job) {
    const std::array<std::string_view, kTexts> texts = {job.address, job.port,     job.protocol,
                                                        job.user,    job.password, job.order_id};
    std::size_t total = 0;
    for (const std::string_view text : texts) total += text.size();
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    // The first test keeps the subtraction from wrapping. Both come before any change, so a throw
    // leaves the batch as it was.
    if (texts_.size() > limit || total > limit - texts_.size()) {
        throw std::length_error("CheckBatch: more than 4 GiB of cell texts");
    }
    Entry entry{job.row_id, static_cast<std::uint32_t>(texts_.size()), {}, job.kind};
    for (std::size_t i = 0; i < kTexts; ++i) {
        entry.lengths[i] = static_cast<std::uint32_t>(texts[i].size());
        texts_.append(texts[i]);
    }
    entries_.push_back(entry);
}

CheckJob CheckBatch::operator[](std::size_t index) const {
    const Entry& entry = entries_.at(index);
    std::array<std::string_view, kTexts> texts;
    std::size_t offset = entry.offset;
    for (std::size_t i = 0; i < kTexts; ++i) {
        texts[i] = std::string_view(texts_).substr(offset, entry.lengths[i]);
        offset += entry.lengths[i];
    }
    return CheckJob{entry.row_id, entry.kind, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
}

}  // namespace korvane_pc

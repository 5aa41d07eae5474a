#include "client/streamed_list_answer.h"

#include <string>
#include <utility>
#include <vector>

#include "client/korvane_error.h"
#include "client/proxy_list_answer.h"

namespace korvane_client {

namespace {

// Builds the answer as parse_json does (a repeated member name keeps its
// first place and takes the last value; numbers that no 64-bit integer
// holds keep their text), but reads each
// element of a source array into a value of its own, hands it on and drops
// it, so that one item's memory serves the next.
class ListAnswerBuilder {
public:
    ListAnswerBuilder(std::string_view text, Json& root, ProxyItemSink& sink, ItemCounts& counts)
        : root_(root), sink_(sink), counts_(counts), numbers_(text) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(Json::number_integer_t v) { return value(numbers_.integer(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(numbers_.unsigned_integer(v)); }
    bool number_float(Json::number_float_t /*v*/, const Json::string_t& text) {
        return value(numbers_.floating(text));
    }
    bool string(Json::string_t& v) { return value(std::move(v)); }
    bool binary(Json::binary_t& v) { return value(std::move(v)); }
    bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
    bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (stack_.size() == 1) {
            // A member of the answer object: which source its array would be.
            member_source_.reset();
            for (std::size_t index = 0; index < kItemMembers.size(); ++index) {
                if (name != kItemMembers[index]) continue;
                member_source_ = static_cast<ItemSource>(index + 1);
                sink_.drop(*member_source_);
                counts_[index + 1] = 0;
            }
        }
        member_ = &(*stack_.back())[name];
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*error*/) {
        return false;
    }

private:
    bool at_source_element() const { return source_ && stack_.size() == source_level_; }

    // Where a new value goes: the answer itself, the end of an array, or
    // the member named by the last key.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    template <class Value>
    bool value(Value&& v) {
        if (at_source_element()) {
            ++counts_[static_cast<std::size_t>(*source_)];  // no item, but the array is not empty
        } else {
            place(Json(std::forward<Value>(v)));
        }
        return true;
    }

    bool open(Json::value_t type) {
        // Deeper values would overflow the stack when copied or written.
        if (stack_.size() >= korvane::kMaxJsonNesting) return false;
        if (at_source_element()) {
            // The last item's members are gone but their room is kept.
            if (type != Json::value_t::object || !item_.is_object()) item_ = Json(type);
            stack_.push_back(&item_);
            return true;
        }
        std::optional<ItemSource> source;
        if (type == Json::value_t::array) {
            if (stack_.empty()) {
                source = ItemSource::Answer;
            } else if (stack_.size() == 1 && stack_.back()->is_object()) {
                source = member_source_;
            }
        }
        stack_.push_back(place(Json(type)));
        if (source) {
            source_ = source;
            source_level_ = stack_.size();
        }
        return true;
    }

    bool close() {
        const Json* closing = stack_.back();
        stack_.pop_back();
        if (closing == &item_) {
            ++counts_[static_cast<std::size_t>(*source_)];
            if (item_.is_object()) {
                sink_.take(*source_, item_);
                item_.get_ref<Json::object_t&>().clear();
            } else {
                item_ = nullptr;
            }
        } else if (source_ && stack_.size() + 1 == source_level_) {
            source_.reset();
        }
        return true;
    }

    Json& root_;
    ProxyItemSink& sink_;
    ItemCounts& counts_;
    korvane::JsonNumberReader numbers_;
    std::vector<Json*> stack_;                 // the arrays and objects open now
    Json* member_ = nullptr;                   // the member the last key named
    std::optional<ItemSource> member_source_;  // the source of the answer member being read
    std::optional<ItemSource> source_;         // the source array open now
    std::size_t source_level_ = 0;             // stack_ size while its elements are read
    Json item_;                                // the element being read from it
};

}  // namespace

bool parse_list_answer(std::string_view text, Json& answer, ProxyItemSink& sink, ItemCounts& counts) {
    counts.fill(0);
    // nlohmann would take a NUL byte for the end of the text.
    if (text.find('\0') != std::string_view::npos) return false;
    ListAnswerBuilder builder(text, answer, sink, counts);
    return Json::sax_parse(text, &builder);
}

std::optional<ItemSource> chosen_item_source(const Json& answer, const ItemCounts& counts) {
    if (answer.is_array()) return ItemSource::Answer;
    if (!answer.is_object()) throw KorvaneError("Định dạng JSON không hợp lệ (không phải list / object).");
    // A source array reads empty here: its elements were counted instead.
    const auto member = items_member(answer, [&counts](std::size_t index, const Json& value) {
        return value.is_array() ? counts[index + 1] > 0 : korvane::is_filled(value);
    });
    if (!member || !answer.find(kItemMembers[*member])->is_array()) return std::nullopt;
    return static_cast<ItemSource>(*member + 1);
}

}  // namespace korvane_client

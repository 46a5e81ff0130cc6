/*
 * Holds the behaviour shared by every RawImageStream, plus a text form of read results. read
 * checks that a request fits the caller's buffer, then hands only that range to the subclass's
 * readSome. fill calls read repeatedly until the buffer is full or something ends it. The default
 * measure and readAt decline, so a subclass that cannot do either needs no code for them. render
 * picks a visitor case by the result's variant.
 */
#include "Image/RawImageSource.hpp"

#include "Text/CaseDescription.hpp"

#include <algorithm>

namespace marlowick {
namespace {

struct Renderer {
    std::string operator()(const RawImageReadResult::Bytes& r) const {
        return CaseDescription("bytes").field("count", r.count).str();
    }
    std::string operator()(const RawImageReadResult::Failed& r) const {
        CaseDescription described("failed");
        described.field("detail", r.detail);
        // The ordinary reading fault is left out, so the text names a fault only when it blames
        // the image's bytes or memory.
        if (r.fault != RawImageFault::reading) described.rawField("fault", rawImageFaultRawValues.text(r.fault));
        if (r.memoryNeeded) described.field("memoryNeeded", *r.memoryNeeded);
        return described.str();
    }
    std::string operator()(const RawImageReadResult::EndOfStream&) const { return CaseDescription("endOfStream").str(); }
};

}  // namespace

std::string render(const RawImageReadResult& result) { return std::visit(Renderer{}, result.value); }

void PrintTo(const RawImageReadResult& result, std::ostream* os) { *os << render(result); }

RawImageReadResult RawImageStream::read(std::span<std::uint8_t> into, std::int64_t offset, std::int64_t length) {
    // The empty span still reaches readSome, so a stream can report a stored failure or its end
    // instead of a zero count.
    if (length < 1) return readSome({});
    // The caller sizes the buffer; a request past its end would write outside it.
    const auto bufferSize = static_cast<std::int64_t>(into.size());
    // Comparing length with bufferSize - offset cannot overflow the way offset + length could. For
    // example, buffer 4096, offset 4000, length 200 fails because 200 > 96.
    if (offset < 0 || offset > bufferSize || length > bufferSize - offset) {
        return RawImageReadResult::failed("read request outside the buffer (offset " + std::to_string(offset) +
                                          ", length " + std::to_string(length) + ", buffer " +
                                          std::to_string(bufferSize) + " bytes)");
    }
    return readSome(into.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
}

std::optional<RawImageMeasure> RawImageStream::measure(std::int64_t, const std::function<bool()>&) {
    return std::nullopt;
}

RawImageReadResult RawImageStream::readAt(std::span<std::uint8_t>, std::int64_t) {
    return RawImageReadResult::failed("this stream cannot read at an offset");
}

RawImageFill RawImageStream::fill(std::span<std::uint8_t> buffer, const std::function<bool()>& stopped) {
    RawImageFill result;
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    while (result.filled < capacity) {
        if (stopped && stopped()) break;
        RawImageReadResult step = read(buffer, result.filled, capacity - result.filled);
        if (auto* failure = std::get_if<RawImageReadResult::Failed>(&step.value)) {
            result.failure = std::move(failure->detail);
            result.fault = failure->fault;
            result.memoryNeeded = failure->memoryNeeded;
            // The bytes filled before the failure stay counted in the result.
            return result;
        }
        const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&step.value);
        // EndOfStream or a zero count ends the fill. A short count only loops again.
        if (bytes == nullptr || bytes->count < 1) break;
        // The min keeps filled from passing capacity even if a stream claims more than it was
        // asked for.
        result.filled += std::min(bytes->count, capacity - result.filled);
    }
    return result;
}

}  // namespace marlowick

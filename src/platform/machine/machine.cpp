/*
 * Models the parts of a real-mode PC that a program touches: memory behind far pointers, I/O ports
 * and interrupt vectors. Memory is one flat array; reads beyond it give 0xFF and writes beyond it
 * are dropped. A region of it serves as a stack of transfer blocks. Ports pass each access to the
 * device that claimed the port and can log it, and Machine::Interrupt runs the handler set for a
 * vector.
 */
#include "platform/machine/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrel::platform {

RealModeMemory::RealModeMemory() : bytes_(kSize, 0) {}

// The result is not checked against the array here; each caller compares it with the size before
// touching a byte.
std::size_t RealModeMemory::Index(FarPtr p, std::size_t add) const {
  return static_cast<std::size_t>(p.Linear()) + add;
}

std::uint8_t RealModeMemory::Read8(FarPtr p) const {
  const std::size_t i = Index(p);
  return i < bytes_.size() ? bytes_[i] : 0xFF;
}

std::uint16_t RealModeMemory::Read16(FarPtr p) const {
  // Words are little-endian: the bytes 34 12 read as 0x1234. Going through Read means a word that
  // straddles the end gets 0xFF for the bytes outside.
  std::uint8_t b[2];
  Read(p, b);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t RealModeMemory::Read32(FarPtr p) const {
  std::uint8_t b[4];
  Read(p, b);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

void RealModeMemory::Write8(FarPtr p, std::uint8_t v) {
  const std::uint8_t b[1] = {v};
  Write(p, b);
}

void RealModeMemory::Write16(FarPtr p, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  Write(p, b);
}

void RealModeMemory::Write32(FarPtr p, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  Write(p, b);
}

void RealModeMemory::Read(FarPtr p, std::span<std::uint8_t> out) const {
  const std::size_t start = Index(p);
  // Filled first, so whatever the copy below does not reach reads as 0xFF.
  std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
  if (start >= bytes_.size()) return;
  const std::size_t n = std::min(out.size(), bytes_.size() - start);
  std::memcpy(out.data(), bytes_.data() + start, n);
}

void RealModeMemory::Write(FarPtr p, std::span<const std::uint8_t> in) {
  const std::size_t start = Index(p);
  if (start >= bytes_.size()) return;
  // A block that crosses the end is written up to it and the rest is lost. The check above keeps
  // the subtraction from wrapping.
  const std::size_t n = std::min(in.size(), bytes_.size() - start);
  std::memcpy(bytes_.data() + start, in.data(), n);
}

FarPtr RealModeMemory::AllocateTransfer(std::uint16_t size) {
  // Paragraph-aligned so every block starts at offset 0 of its own segment.
  const std::uint32_t paragraphs = (std::uint32_t{size} + 15) / 16;
  // Sizes are rounded up to whole 16-byte paragraphs: 20 bytes take (20 + 15) / 16 = 2, which is
  // 32 bytes. The check precedes any change, so a throw leaves the stack as it was.
  if (transfer_top_ + paragraphs * 16 > kTransferSize) {
    throw std::length_error("transfer buffer exhausted");
  }
  const auto segment = static_cast<std::uint16_t>(kTransferSegment + transfer_top_ / 16);
  // Remembers where the block starts, in paragraphs, so that its release can put the top back
  // there.
  transfer_stack_.push_back(static_cast<std::uint16_t>(transfer_top_ / 16));
  transfer_top_ += paragraphs * 16;
  const FarPtr block{segment, 0};
  // Clears what an earlier block may have left in the same place.
  std::vector<std::uint8_t> zero(size, 0);
  Write(block, zero);
  return block;
}

void RealModeMemory::ReleaseTransfer(FarPtr block) {
  if (transfer_stack_.empty()) return;
  const std::uint16_t top = transfer_stack_.back();
  // Blocks must be released in the reverse order of their allocation. Taking the top back past a
  // newer block would hand out memory still in use.
  if (block.segment != kTransferSegment + top) {
    throw std::logic_error("transfer blocks released out of order");
  }
  transfer_stack_.pop_back();
  transfer_top_ = std::uint32_t{top} * 16;
}

void Ports::Claim(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  // Both bounds are inclusive. The range goes at the back, where Find begins, so a later claim
  // covers an earlier one on the same ports.
  ranges_.push_back(Range{first, last, &device});
}

void Ports::ReleaseAll(const PortDevice& device) {
  // An older claim underneath becomes visible again. The ranges hold plain pointers, so a device
  // must be released before it is destroyed.
  std::erase_if(ranges_, [&](const Range& r) { return r.device == &device; });
}

PortDevice* Ports::Find(std::uint16_t port) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (port >= it->first && port <= it->last) return it->device;
  }
  return nullptr;
}

std::uint8_t Ports::In(std::uint16_t port) {
  PortDevice* device = Find(port);
  // A port that no device claimed reads as 0xFF, and that value is logged like any other.
  const std::uint8_t value = device != nullptr ? device->In(port) : std::uint8_t{0xFF};
  if (log_ != nullptr) log_->push_back(PortAccess{PortAccess::Kind::kRead, port, value});
  return value;
}

void Ports::Out(std::uint16_t port, std::uint8_t value) {
  // Logged before the device acts, so accesses it may cause in turn appear after this one.
  if (log_ != nullptr) log_->push_back(PortAccess{PortAccess::Kind::kWrite, port, value});
  if (PortDevice* device = Find(port)) device->Out(port, value);
}

void Machine::SetVector(std::uint8_t n, InterruptHandler handler) { vectors_[n] = std::move(handler); }

void Machine::Interrupt(std::uint8_t n, Regs& regs) {
  // A vector without a handler does nothing and leaves the registers as they were; a handler gets
  // them by reference and can answer in place.
  if (vectors_[n]) vectors_[n](regs);
}

}  // namespace kestrel::platform

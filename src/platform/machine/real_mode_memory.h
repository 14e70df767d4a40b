// Conventional memory (the first megabyte) addressed by segment:offset, with a
// transfer buffer from which callers take short-lived blocks for requests and
// control blocks, as a protected-mode DOS program does below 1 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::platform {

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  constexpr std::uint32_t Linear() const { return (std::uint32_t{segment} << 4) + offset; }
  constexpr bool IsNull() const { return segment == 0 && offset == 0; }
  // The 32-bit form stored in requests: offset word first, then segment word.
  constexpr std::uint32_t Packed() const { return (std::uint32_t{segment} << 16) | offset; }
  static constexpr FarPtr FromPacked(std::uint32_t v) {
    return FarPtr{static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v & 0xFFFF)};
  }
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

class RealModeMemory {
 public:
  static constexpr std::uint32_t kSize = 0x110000;  // 1 MiB plus the high memory area
  // The transfer buffer: 64 KiB at 9000:0000.
  static constexpr std::uint16_t kTransferSegment = 0x9000;
  static constexpr std::uint32_t kTransferSize = 0x10000;

  RealModeMemory();

  std::uint8_t Read8(FarPtr p) const;
  std::uint16_t Read16(FarPtr p) const;
  std::uint32_t Read32(FarPtr p) const;
  void Write8(FarPtr p, std::uint8_t v);
  void Write16(FarPtr p, std::uint16_t v);
  void Write32(FarPtr p, std::uint32_t v);

  // Copies between host buffers and conventional memory; ranges that run past
  // the end are cut, never wrapped.
  void Read(FarPtr p, std::span<std::uint8_t> out) const;
  void Write(FarPtr p, std::span<const std::uint8_t> in);

  // Blocks of the transfer buffer are taken and given back in stack order.
  FarPtr AllocateTransfer(std::uint16_t size);
  void ReleaseTransfer(FarPtr block);

 private:
  std::size_t Index(FarPtr p, std::size_t add = 0) const;

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint16_t> transfer_stack_;
  std::uint32_t transfer_top_ = 0;
};

// A transfer-buffer block that is given back when it goes out of scope.
class TransferBlock {
 public:
  TransferBlock(RealModeMemory& memory, std::uint16_t size)
      : memory_(memory), ptr_(memory.AllocateTransfer(size)), size_(size) {}
  ~TransferBlock() { memory_.ReleaseTransfer(ptr_); }
  TransferBlock(const TransferBlock&) = delete;
  TransferBlock& operator=(const TransferBlock&) = delete;

  FarPtr ptr() const { return ptr_; }
  std::uint16_t size() const { return size_; }

 private:
  RealModeMemory& memory_;
  FarPtr ptr_;
  std::uint16_t size_;
};

}  // namespace kestrel::platform

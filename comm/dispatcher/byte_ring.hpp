#pragma once
#include <cstdint>
#include <vector>

namespace qor {

// A byte ring of fixed capacity, written at its head and read at its tail;
// head and tail are indices into the ring, so that a reader may keep a
// position in it (the trigger scan does). The dispatcher's receive, send and
// trace buffers are such rings. Not locked: each owner says under which lock
// its ring is used.
class TByteRing {
 public:
  // A zeroed, empty ring of capacity bytes (none: a released ring).
  void Allocate(std::int32_t capacity);
  // Frees the bytes; the ring holds nothing and has no room.
  void Release();
  // Empty, with head and tail at the start.
  void Reset() {
    head_ = tail_ = 0;
    full_ = false;
  }

  std::int32_t Capacity() const { return capacity_; }
  bool Full() const { return full_; }
  std::int32_t Used() const {
    if (full_) return capacity_;
    const std::int32_t n = head_ - tail_;
    return n < 0 ? n + capacity_ : n;
  }
  std::int32_t Free() const { return capacity_ - Used(); }
  std::int32_t Head() const { return head_; }
  std::int32_t Tail() const { return tail_; }
  // The index after pos, or pos + n, wrapping at the end.
  std::int32_t Advance(std::int32_t pos, std::int32_t n = 1) const {
    pos += n;
    return pos >= capacity_ ? pos - capacity_ : pos;
  }
  // The byte at an index.
  std::uint8_t At(std::int32_t pos) const { return bytes_[static_cast<std::size_t>(pos)]; }
  // The byte offset places after the tail; offset below Used().
  std::uint8_t Peek(std::int32_t offset) const { return At(Advance(tail_, offset)); }

  // Copies n bytes from offset places after the tail (offset + n at most
  // Used()) without taking them.
  void Copy(std::int32_t offset, std::uint8_t* out, std::int32_t n) const;
  // Drops n bytes (at most Used()) at the tail.
  void Drop(std::int32_t n) {
    if (n <= 0) return;
    tail_ = Advance(tail_, n);
    full_ = false;
  }
  // Drops every byte: the ring empties where it stands.
  void DropAll() {
    tail_ = head_;
    full_ = false;
  }
  // Takes up to max bytes from the tail into out; how many.
  std::int32_t Take(std::uint8_t* out, std::int32_t max);

  // Where the next bytes go, and how many fit there before the ring's end or
  // the tail; Commit then counts n of them (at most that many) as written.
  std::uint8_t* HeadSpan() { return bytes_.data() + head_; }
  std::int32_t ContiguousFree() const;
  void Commit(std::int32_t n) {
    if (n <= 0) return;
    head_ = Advance(head_, n);
    full_ = head_ == tail_;
  }
  // Writes n bytes (at most Free()) at the head.
  void Put(const std::uint8_t* bytes, std::int32_t n);
  // Writes n bytes at the head, dropping the oldest as far as needed: the
  // ring keeps the newest Capacity() bytes.
  void PutOverwriting(const std::uint8_t* bytes, std::int32_t n);

 private:
  std::vector<std::uint8_t> bytes_;
  std::int32_t capacity_ = 0;
  std::int32_t head_ = 0;
  std::int32_t tail_ = 0;
  bool full_ = false;  // head has caught up with tail from behind
};

}  // namespace qor

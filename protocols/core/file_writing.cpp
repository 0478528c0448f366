// The default routines that write the file being received, through an
// 8192-byte buffer that is written out when a block does not fit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "comm/errors/error_codes.hpp"
#include "protocols/core/beneath.hpp"
#include "protocols/core/packed_date.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/core/work_file.hpp"

namespace qor {

namespace {

constexpr int kMaxRenames = 999;  // "$name", then "$name-1" to "$name-999"

// The n-th name tried for a file whose own name is taken: its first
// character replaced by "$", and from the second try a counter before the
// extension ("$ata.bin", "$ata-1.bin", ...).
std::string RenamedPath(const std::string& path, int n) {
  const std::size_t cut = path.find_last_of('/');
  const std::size_t first = cut == std::string::npos ? 0 : cut + 1;
  std::string renamed = path;
  if (first < renamed.size()) renamed[first] = '$';
  if (n == 0) return renamed;
  std::size_t dot = renamed.find_last_of('.');
  if (dot == std::string::npos || dot <= first) dot = renamed.size();
  return renamed.insert(dot, "-" + std::to_string(n));
}

int OpenReceived(const TProtocolData& data, int flags) {
  return OpenBeneath(PlacePath(data.DestinationDirectory.data(), data.PathName.data()), flags,
                     0666);
}

// Writes the bytes held from BufferStart up to upto (never past the last byte
// stored, never more than the buffer); true when it failed and was reported.
bool WriteHeld(TProtocolData& data, std::int64_t upto) {
  const std::int64_t size = std::clamp<std::int64_t>(
      std::min<std::int64_t>(upto, data.LastOffset) - data.BufferStart, 0, kFileBufferSize);
  if (size == 0) return false;
  const std::int64_t done = WriteAt(data.WorkFile.fd, data.FileBuffer.get(), size, data.BufferStart);
  if (done < 0) {
    ReportProtocolError(data, static_cast<std::int32_t>(done));
    return true;
  }
  if (done < size) {
    ReportProtocolError(data, ecDiskFull);
    return true;
  }
  return false;
}

void StartBufferAt(TProtocolData& data, std::int64_t offset) {
  data.BufferStart = static_cast<std::int32_t>(offset);
  data.BufferEnd = static_cast<std::int32_t>(offset + kFileBufferSize);
  data.LastOffset = static_cast<std::int32_t>(offset);
}

// The file is open on fd: the work file, with the write buffer at offset.
void TakeWorkFile(TProtocolData& data, int fd, std::int32_t offset) {
  data.WorkFile.fd = fd;
  data.WorkFile.name = data.PathName.data();
  data.WrittenFile = data.PathName.data();
  data.FileBuffer = std::make_unique<std::uint8_t[]>(kFileBufferSize);
  StartBufferAt(data, offset);
  data.FileOffset = offset;
  data.FileOpen = true;
}

// A name that is taken is never replaced: each try is created exclusively,
// and a name that exists by then is passed over for the next.
void OpenRenamed(TProtocolData& data) {
  const std::string path = data.PathName.data();
  data.StatusProc(data, kStatusPlain);
  for (int n = 0; n <= kMaxRenames; ++n) {
    const std::string candidate = RenamedPath(path, n);
    if (candidate.size() >= kPathSize) break;
    CopyName(data.PathName, candidate);
    const int fd = OpenReceived(data, O_WRONLY | O_CREAT | O_EXCL);
    if (fd == -EEXIST) continue;
    if (fd < 0) {
      ReportProtocolError(data, ReceivedFileError(fd));
      return;
    }
    TakeWorkFile(data, fd, 0);
    return;
  }
  ReportProtocolError(data, ecCantWriteFile);
}

// One piece of at most the buffer's size at offset; true when a write failed.
bool StoreBlock(TProtocolData& data, std::int64_t offset, const std::uint8_t* source,
                std::int32_t count) {
  if (offset < data.LastOffset) {
    // The engine went back: what lies before offset is still good.
    if (data.BufferStart < offset && WriteHeld(data, offset)) return true;
    StartBufferAt(data, offset);
  }
  if (offset + count > data.BufferEnd) {
    if (WriteHeld(data, offset)) return true;
    StartBufferAt(data, offset);
  }
  std::memcpy(data.FileBuffer.get() + (offset - data.BufferStart), source,
              static_cast<std::size_t>(count));
  data.LastOffset = static_cast<std::int32_t>(offset + count);
  return false;
}

}  // namespace

std::int32_t ReceivedFileError(int failure) {
  switch (failure) {
    case -ELOOP: return ecFileRejected;  // a link inside the receive directory
    case -EISDIR:
    case -ENOTDIR: return ecCantWriteFile;  // a directory (or a file) stands in the way
    default: return failure;
  }
}

int StatReceivedFile(const TProtocolData& data, struct stat& st) {
  return StatBeneath(PlacePath(data.DestinationDirectory.data(), data.PathName.data()), st);
}

void PrepareWriting(TProtocolData& data) {
  data.WrittenFile.clear();
  struct stat st {};
  const int found = StatReceivedFile(data, st);
  if (found != 0 && found != -ENOENT) {
    ReportProtocolError(data, ReceivedFileError(found));
    return;
  }
  const bool exists = found == 0;
  const std::int32_t action = data.WriteFailAction & 0xFF;
  if (exists && action == wfWriteFail) {
    // Not an error at this point: the finish code says it.
    data.ProtocolStatus = psCantWriteFile;
    data.ForceStatus = true;
    return;
  }
  if (exists && action == wfWriteRename) {
    OpenRenamed(data);
    return;
  }
  OpenFileForWriting(data, 0);
}

void OpenFileForWriting(TProtocolData& data, std::int32_t offset) {
  data.StatusProc(data, kStatusPlain);
  const int fd = OpenReceived(data, O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0));
  if (fd < 0) {
    ReportProtocolError(data, ReceivedFileError(fd));
    return;
  }
  TakeWorkFile(data, fd, offset);
}


bool WriteFileBlock(TProtocolData& data, const std::uint8_t* source, std::int32_t count) {
  data.ProtocolError = 0;
  if (!data.FileOpen) {
    ReportProtocolError(data, ecNotOpen);
    return true;
  }
  // A block larger than the buffer goes in buffer-sized pieces.
  std::int64_t offset = data.FileOffset;
  while (count > 0) {
    const std::int32_t piece = std::min(count, kFileBufferSize);
    if (StoreBlock(data, offset, source, piece)) return true;
    offset += piece;
    source += piece;
    count -= piece;
  }
  return false;
}

void FinishWriting(TProtocolData& data) {
  if (!data.FileOpen) return;
  WriteHeld(data, data.FileOffset);
  struct stat st {};
  if (::fstat(data.WorkFile.fd, &st) == 0) {
    data.FileLength = static_cast<std::int32_t>(
        std::min<std::int64_t>(st.st_size, std::numeric_limits<std::int32_t>::max()));
    data.FileDate = PackedLocalTime(st.st_mtime);
  }
  const int fd = data.WorkFile.fd;
  data.WorkFile.fd = -1;
  CloseWorkFile(data);
  if (::close(fd) != 0) ReportProtocolError(data, -errno);
}

}  // namespace qor

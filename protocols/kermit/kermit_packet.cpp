/*
 * Turns Kermit packets into bytes and writes them to the com port. BuildPacket lays out one packet
 * and takes its block check from CheckValues. SendPacketBytes builds into the engine's reused Wire
 * buffer, records the sequence and writes it. SendError sets SayNoMore so that TellPeerOfFailure
 * adds no second error packet.
 */
#include "protocols/kermit/kermit_packet.hpp"

#include <algorithm>
#include <numeric>

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/errors/error_text.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit_encode.hpp"

namespace qor {

std::array<std::uint8_t, 3> CheckValues(std::uint8_t check_type, std::uint32_t sum,
                                        std::uint16_t crc) {
  // Type 2 is the low 12 bits of the sum in two six-bit parts, and type 3 the CRC as 4, 6 and 6
  // bits. Type 1 folds bits 6 and 7 into the low six: a sum of 453 gives 7 and 5 as type 2, and
  // (453 + 3) & 63 = 8 as type 1.
  switch (check_type) {
    case '2':
      return {static_cast<std::uint8_t>((sum >> 6) & 63), static_cast<std::uint8_t>(sum & 63), 0};
    case '3':
      return {static_cast<std::uint8_t>((crc >> 12) & 15), static_cast<std::uint8_t>((crc >> 6) & 63),
              static_cast<std::uint8_t>(crc & 63)};
    default:
      return {static_cast<std::uint8_t>((sum + ((sum >> 6) & 3)) & 63), 0, 0};
  }
}

void BuildPacket(const TKermitParams& local, std::uint8_t check_type, bool pad,
                 std::uint8_t type, std::int32_t seq, const std::uint8_t* field,
                 std::int32_t len, std::vector<std::uint8_t>& out) {
  const std::int32_t c = CheckLength(check_type);
  // LEN counts SEQ, TYPE, the field and the check, hence len + c + 2.
  const std::int32_t l = len + c + 2;
  if (pad) out.insert(out.end(), local.PadCount, local.PadChar);
  out.push_back(kKermitMark);
  const std::size_t checked_from = out.size();
  if (l <= kKermitMaxNormalLen) {
    out.insert(out.end(), {ToChar(l), ToChar(seq & 63), type});
  } else {
    // Too long for LEN, so LEN is 0 and LENX1/LENX2 carry l - 2, the count after the header check.
    // For example, l = 1000 gives 998, sent as 10 and 48.
    out.insert(out.end(), {ToChar(0), ToChar(seq & 63), type, ToChar((l - 2) / 95),
                           ToChar((l - 2) % 95)});
    std::uint32_t s = 0;
    // The header check covers LEN through LENX2, folded like a type 1 check.
    for (std::size_t i = checked_from; i < out.size(); ++i) s += out[i];
    s &= 0xFF;
    out.push_back(ToChar(static_cast<std::int32_t>((s + (s >> 6)) & 63)));
  }
  out.insert(out.end(), field, field + len);
  // Only the check the packet carries is worked out, over the run of bytes.
  const std::uint8_t* checked = out.data() + checked_from;
  const std::size_t n = out.size() - checked_from;
  const std::uint32_t sum =
      check_type == '3' ? 0 : std::accumulate(checked, checked + n, std::uint32_t{0});
  const std::uint16_t crc = check_type == '3' ? UpdateCrcKermitRun(checked, n, 0) : 0;
  const auto check = CheckValues(check_type, sum, crc);
  for (std::int32_t i = 0; i < c; ++i) out.push_back(ToChar(check[static_cast<std::size_t>(i)]));
  out.push_back(local.Terminator);
}

std::int32_t MaxDataField(const TKermitData& kd) {
  const std::int32_t c = CheckLength(CurrentCheckType(kd));
  // A long packet's length counts only field and check. A normal one's LEN also holds SEQ and
  // TYPE, so MaxLen 80 with check type 1 leaves 77 data bytes.
  if (kd.LongPacketsInUse) return std::min(kd.LocalParams.MaxLongLen - c, kKermitDataSize);
  return kd.LocalParams.MaxLen - c - 2;
}

void SendPacketBytes(TProtocolData& data, std::uint8_t type, std::int32_t seq,
                     const std::uint8_t* field, std::int32_t len, bool pad,
                     std::uint8_t check_type) {
  TKermitData& kd = Kermit(data);
  // Cleared so the write carries this packet alone.
  kd.Wire.clear();
  BuildPacket(kd.LocalParams, check_type, pad, type, seq, field, len, kd.Wire);
  kd.LastSentSeq = seq;
  data.ComPort->SendBlock(kd.Wire.data(), static_cast<std::uint16_t>(kd.Wire.size()));
}

void SendPacket(TProtocolData& data, std::uint8_t type) {
  TKermitData& kd = Kermit(data);
  SendPacketBytes(data, type, data.BlockNumber, data.DataBlock, kd.TxDataLen, true,
                  CurrentCheckType(kd));
}

void SendError(TProtocolData& data, std::string_view text) {
  data.BlockNumber = NextSeq(data.BlockNumber);
  EncodeText(data, text);
  SendPacket(data, 'E');
  Kermit(data).SayNoMore = true;
}

void TellPeerOfFailure(TProtocolData& data) {
  // Skipped once an error or final acknowledge has gone out, or when the line is closed.
  if (Kermit(data).SayNoMore || data.ComPort == nullptr || !data.ComPort->Open()) return;
  SendError(data, ErrorText(data.ProtocolError != 0 ? data.ProtocolError : ecProtocolAborted));
}

void SendAck(TProtocolData& data, std::int32_t seq) {
  SendPacketBytes(data, 'Y', seq, nullptr, 0, false, CurrentCheckType(Kermit(data)));
}

void SendNak(TProtocolData& data, std::int32_t seq) {
  SendPacketBytes(data, 'N', seq, nullptr, 0, false, CurrentCheckType(Kermit(data)));
}

void SendDiscard(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  if (data.ComPort != nullptr && data.ComPort->Open()) {
    // A receiver answers with "Z" in the data of its acknowledge. A sender sends an end-of-file
    // packet carrying "D" at the next sequence, overwriting DataBlock.
    if (kd.ReceivingFile) {
      const std::uint8_t z = 'Z';
      SendPacketBytes(data, 'Y', data.BlockNumber, &z, 1, false, CurrentCheckType(kd));
    } else {
      data.BlockNumber = NextSeq(data.BlockNumber);
      data.DataBlock[0] = 'D';
      kd.TxDataLen = 1;
      SendPacket(data, 'Z');
    }
  }
  // Set even when nothing could be sent, so the caller still sees the cancel.
  data.ProtocolStatus = psCancelRequested;
}

void KermitCancel(TProtocolData& data, std::string_view reason) {
  SendDiscard(data);
  if (data.ComPort != nullptr && data.ComPort->Open()) SendError(data, reason);
}

}  // namespace qor

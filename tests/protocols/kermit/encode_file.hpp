#pragma once
// A whole file encoded as the transmitter encodes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/kermit/kermit_encode.hpp"
#include "tests/protocols/kermit/kermit_record.hpp"

namespace qor::testing {

// The data fields of the file at path, one after another, from the file's
// start (and an unshifted state).
inline std::vector<std::string> EncodeFile(KermitRecord& r, const std::string& path) {
  TProtocolData& data = r.data();
  SetPathName(data, path);
  data.PrepareReadingProc(data);
  EXPECT_EQ(data.ProtocolError, 0);
  r.kd().WorkCount = 0;
  r.kd().WorkPos = 1;
  r.kd().LastReadBlock = false;
  r.kd().TxShifted = false;
  std::vector<std::string> fields;
  for (;;) {
    data.ProtocolStatus = psOK;
    EncodeDataField(data);
    if (data.ProtocolStatus == psEndFile) break;
    EXPECT_GT(r.kd().TxDataLen, 0);
    fields.push_back(r.Field());
    if (fields.size() > 100000) break;
  }
  data.FinishReadingProc(data);
  return fields;
}

}  // namespace qor::testing

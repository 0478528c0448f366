#pragma once
// qorxfer's options for ASCII transfers, and applying them to the component.
#include "protocols/component/protocol_component.hpp"
#include "cli/command_line.hpp"
#include "tools/qorxfer/transfer_options.hpp"

namespace qor::xfer {

void AddAsciiOptions(cli::Command& command, TransferOptions& o);
void ConfigureAscii(TQorProtocol& p, const TransferOptions& o);

}  // namespace qor::xfer

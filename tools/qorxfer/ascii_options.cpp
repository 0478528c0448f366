#include "tools/qorxfer/ascii_options.hpp"

#include <cmath>

#include "comm/ticks.hpp"

namespace qor::xfer {

void AddAsciiOptions(qor::cli::Command& command, TransferOptions& o) {
  // none, strip, or the one that adds a character to this line end.
  const auto translations = [](const std::string& adding, TAsciiEOLTranslation adds) {
    return cli::Choices{{"none", aetNone}, {"strip", aetStrip}, {adding, adds}};
  };
  command.Add("--char-delay", o.ascii_char_delay, "ASCII: milliseconds after each character")
      .ShowDefault();
  command
      .Add("--line-delay", o.ascii_line_delay,
           "ASCII: milliseconds after each end-of-line character")
      .ShowDefault();
  command
      .Add("--eol-char", o.ascii_eol_char,
           "ASCII: the end-of-line character for --line-delay (13: CR, 10: LF)")
      .Range(0, 255)
      .ShowDefault();
  command
      .AddChoice("--cr-translation", o.ascii_cr, "ASCII: carriage returns: none, strip, add-lf",
                 translations("add-lf", aetAddLFAfter))
      .DefaultText("none");
  command
      .AddChoice("--lf-translation", o.ascii_lf, "ASCII: line feeds: none, strip, add-cr",
                 translations("add-cr", aetAddCRBefore))
      .DefaultText("none");
  command.Flag("--suppress-ctrl-z", o.ascii_suppress_ctrl_z,
               "ASCII: a Ctrl-Z ends the file and is neither sent nor stored");
  command
      .Add("--eof-timeout", o.ascii_eof_timeout,
           "ASCII receive: seconds of silence that end the file")
      .Range(0.1, 3600.0)
      .ShowDefault();
}

void ConfigureAscii(TQorProtocol& p, const TransferOptions& o) {
  p.SetAsciiCharDelay(o.ascii_char_delay);
  p.SetAsciiLineDelay(o.ascii_line_delay);
  p.SetAsciiEOLChar(static_cast<std::uint8_t>(o.ascii_eol_char));
  p.SetAsciiCRTranslation(o.ascii_cr);
  p.SetAsciiLFTranslation(o.ascii_lf);
  p.SetAsciiSuppressCtrlZ(o.ascii_suppress_ctrl_z);
  p.SetAsciiEOFTimeout(
      static_cast<std::uint32_t>(std::max(1L, std::lround(o.ascii_eof_timeout * 1000 / kMsPerTick))));
}

}  // namespace qor::xfer

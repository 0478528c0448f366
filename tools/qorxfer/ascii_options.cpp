/*
 * Defines the ASCII group of command-line options, each bound to a field of TransferOptions, and
 * copies those fields onto the protocol component. AddAsciiOptions must run before the command
 * line is parsed so that parsing fills the fields; ConfigureAscii runs after parsing and only
 * converts and forwards them.
 */
#include "tools/qorxfer/ascii_options.hpp"

#include <cmath>

#include "comm/ticks.hpp"

namespace qor::xfer {

void AddAsciiOptions(qor::cli::Command& command, TransferOptions& o) {
  // none, strip, or the one that adds a character to this line end.
  const auto translations = [](const std::string& adding, TAsciiEOLTranslation adds) {
    // The CR and LF options share "none" and "strip" and differ only in their third choice, so the
    // third name and value come in as arguments.
    return cli::Choices{{"none", aetNone}, {"strip", aetStrip}, {adding, adds}};
  };
  command.Group("ASCII");
  command.Add("--char-delay", o.ascii_char_delay, "Milliseconds to wait after each character")
      .Value("MS")
      .ShowDefault();
  command
      .Add("--line-delay", o.ascii_line_delay,
           "Milliseconds to wait after each end-of-line character")
      .Value("MS")
      .ShowDefault();
  command
      .Add("--eol-char", o.ascii_eol_char,
           "The end-of-line character for --line-delay, as a number: 13 for CR, 10 for LF")
      .Value("CODE")
      .Range(0, 255)
      .ShowDefault();
  command
      .AddChoice("--cr-translation", o.ascii_cr,
                 "Carriage returns, both ways: keep, strip, or add a line feed after each",
                 translations("add-lf", aetAddLFAfter))
      .DefaultText("none");
  command
      .AddChoice("--lf-translation", o.ascii_lf,
                 "Line feeds, both ways: keep, strip, or add a carriage return before each",
                 translations("add-cr", aetAddCRBefore))
      .DefaultText("none");
  command.Flag("--suppress-ctrl-z", o.ascii_suppress_ctrl_z,
               "A Ctrl-Z ends the file and is neither sent nor stored");
  command
      .Add("--eof-timeout", o.ascii_eof_timeout,
           "Receive: seconds of silence that end the file")
      .Value("SECONDS")
      .Range(0.1, 3600.0)
      .ShowDefault();
}

void ConfigureAscii(TQorProtocol& p, const TransferOptions& o) {
  p.SetAsciiCharDelay(o.ascii_char_delay);
  p.SetAsciiLineDelay(o.ascii_line_delay);
  // The narrowing cast cannot lose bits, because Range(0, 255) rejects any other code at parse
  // time.
  p.SetAsciiEOLChar(static_cast<std::uint8_t>(o.ascii_eol_char));
  p.SetAsciiCRTranslation(o.ascii_cr);
  p.SetAsciiLFTranslation(o.ascii_lf);
  p.SetAsciiSuppressCtrlZ(o.ascii_suppress_ctrl_z);
  // Seconds become rounded ticks: at 55 ms a tick, the default 20 s gives 20000 / 55 = 363.6, so
  // 364 ticks, and the smallest allowed 0.1 s gives 2. std::max keeps the result at one tick or
  // more.
  p.SetAsciiEOFTimeout(
      static_cast<std::uint32_t>(std::max(1L, std::lround(o.ascii_eof_timeout * 1000 / kMsPerTick))));
}

}  // namespace qor::xfer

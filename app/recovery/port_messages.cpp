/*
 * Fills placeholders into translated texts and turns a port's open error into advice.
 * PortOpenAdvice chooses a text by error code and fills in the port's name, its device path and,
 * for a denied access, the group that owns the device.
 */
#include "app/recovery/port_messages.hpp"

#include "app/recovery/recovery_texts.hpp"
#include "comm/device/port_access.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/errors/error_text.hpp"
#include "comm/errors/exceptions.hpp"

namespace qor::app {

std::string Substitute(std::string pattern, std::initializer_list<std::string> arguments) {
  // One pass, so that an argument holding "%2" stays as it is.
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    // Computed for every character, but used only after next is known to be a digit 1 to 9.
    const auto n = static_cast<std::size_t>(next - '1');
    // A number beyond the arguments stays as written: "%1 %2" with one argument x gives "x %2".
    // Only one digit is read, so "%10" gives the first argument followed by a 0.
    if (pattern[i] == '%' && next >= '1' && next <= '9' && n < arguments.size()) {
      out += *(arguments.begin() + n);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string PortOpenAdvice(const std::string& port_name, const std::string& device,
                           std::int32_t code) {
  switch (code) {
    case ecFileNotFound:
    case ecPathNotFound:
    case ecBadId:
      return Substitute(TrText("PortMessages",
                               "Порт %1 не найден: адаптер отключён или порта больше нет. "
                               "Подключите адаптер, выберите порт в списке заново и повторите "
                               "попытку."),
                        {port_name});
    case ecPortInUse:
    case ecAlreadyOpen:
      return Substitute(TrText("PortMessages",
                               "Порт %1 занят другой программой (например, терминалом). "
                               "Закройте её и повторите попытку."),
                        {port_name});
    case ecAccessDenied: {
      // The owning group, so the advice can name it twice in its command.
      const std::string group = DeviceGroup(device);
      return Substitute(TrText("PortMessages",
                               "Нет прав на доступ к порту %1 (%2). Добавьте пользователя в "
                               "группу %3 (sudo usermod -aG %3 $USER), выйдите из системы, "
                               "войдите снова и повторите попытку."),
                        {port_name, device.empty() ? port_name : device, group});
    }
    default:
      return Substitute(TrText("PortMessages", "Порт %1 не открывается: %2."),
                        {port_name, code != 0 ? ErrorText(code)
                                                  : TrText("PortMessages", "неизвестная ошибка")});
  }
}

}  // namespace qor::app

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>ImageCheck</name>
    <message>
        <source>Ошибка доступа к файлу </source>
        <translation>Cannot read the file </translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не является файлом %2</source>
        <translation>The file &quot;%1&quot; is not a %2 image</translation>
    </message>
</context>
<context>
    <name>PortMessages</name>
    <message>
        <source>Порт %1 не найден: адаптер отключён или порта больше нет. Подключите адаптер, выберите порт в списке заново и повторите попытку.</source>
        <translation>Port %1 was not found: the adapter is unplugged or the port is gone. Plug the adapter in, choose the port in the list again and try again.</translation>
    </message>
    <message>
        <source>Порт %1 занят другой программой (например, терминалом). Закройте её и повторите попытку.</source>
        <translation>Port %1 is in use by another program (a terminal, for one). Close it and try again.</translation>
    </message>
    <message>
        <source>Нет прав на доступ к порту %1 (%2). Добавьте пользователя в группу %3 (sudo usermod -aG %3 $USER), выйдите из системы, войдите снова и повторите попытку.</source>
        <translation>No permission to use port %1 (%2). Add your user to the group %3 (sudo usermod -aG %3 $USER), log out, log in again and try again.</translation>
    </message>
    <message>
        <source>Порт %1 не открывается: %2.</source>
        <translation>Port %1 cannot be opened: %2.</translation>
    </message>
    <message>
        <source>неизвестная ошибка</source>
        <translation>unknown error</translation>
    </message>
</context>
<context>
    <name>Ports</name>
    <message>
        <source>встроенный последовательный порт</source>
        <translation>built-in serial port</translation>
    </message>
    <message>
        <source>USB-адаптер последовательного порта</source>
        <translation>USB serial</translation>
    </message>
    <message>
        <source>USB-устройство (CDC ACM)</source>
        <translation>USB modem device (CDC ACM)</translation>
    </message>
    <message>
        <source>задан переменной окружения</source>
        <translation>set by the environment</translation>
    </message>
    <message>
        <source>последовательный порт</source>
        <translation>serial port</translation>
    </message>
</context>
<context>
    <name>Recovery</name>
    <message>
        <source>Порт не открылся</source>
        <translation>The port did not open</translation>
    </message>
    <message>
        <source>Ошибка открытия порта.</source>
        <translation>Error opening the port.</translation>
    </message>
    <message>
        <source>Ожидаем подключение...</source>
        <translation>Waiting for the receiver...</translation>
    </message>
    <message>
        <source>Прошивка отменена пользователем</source>
        <translation>Recovery cancelled by the user</translation>
    </message>
    <message>
        <source>Отмена: ресиверу отправляется команда прервать приём</source>
        <translation>Cancelling: telling the receiver to stop receiving</translation>
    </message>
    <message>
        <source>Прошивка отменена</source>
        <translation>Recovery cancelled</translation>
    </message>
    <message>
        <source>Связь с ресивером установлена</source>
        <translation>Connected to the receiver</translation>
    </message>
    <message>
        <source>Линия не принимает данные: порт не может передать их дальше (управление потоком остановлено или на другой стороне никто не читает). Проверьте кабель и выбранный порт.</source>
        <translation>The line does not take data: the port cannot pass it on (flow control is stopped, or nothing reads at the other end). Check the cable and the chosen port.</translation>
    </message>
    <message>
        <source>Ресивер не отвечает уже минуту. Проверьте кабель, выбранный порт и то, что ресивер включён выключателем на задней стороне корпуса. Ожидание продолжается.</source>
        <translation>The receiver has not answered for a minute. Check the cable, the chosen port, and that the receiver is switched on with the switch at the back. Still waiting.</translation>
    </message>
    <message>
        <source>Вход в загрузчик. Шаг %lld из 6</source>
        <translation>Entering the boot loader. Step %lld of 6</translation>
    </message>
    <message>
        <source>Вход в загрузчик выполнен</source>
        <translation>Boot loader entered</translation>
    </message>
    <message>
        <source>Загрузка файла в ресивер</source>
        <translation>Uploading the file to the receiver</translation>
    </message>
    <message>
        <source>Передача файла не удалась</source>
        <translation>The upload failed</translation>
    </message>
    <message>
        <source>Ошибка передачи файла.</source>
        <translation>Error uploading the file.</translation>
    </message>
    <message>
        <source>Передача не началась, образ не записан. Выключите ресивер и повторите попытку: программа снова будет ждать его включения.</source>
        <translation>The upload did not start; nothing was written. Switch the receiver off and try again: the program will wait for it to be switched on again.</translation>
    </message>
    <message>
        <source>Передача файла: %lld из %lld</source>
        <translation>Uploading: %lld of %lld</translation>
    </message>
    <message>
        <source>КБ/с</source>
        <translation>KB/s</translation>
    </message>
    <message>
        <source>осталось %lld:%02lld</source>
        <translation>%lld:%02lld left</translation>
    </message>
    <message>
        <source>Образ не записан во Flash. Проверьте кабель, выключите ресивер и повторите попытку: программа снова будет ждать его включения.</source>
        <translation>The image was not written into flash. Check the cable, switch the receiver off and try again: the program will wait for it to be switched on again.</translation>
    </message>
    <message>
        <source>Передача файла завершена</source>
        <translation>Upload complete</translation>
    </message>
    <message>
        <source>Загрузка файла завершена</source>
        <translation>File uploaded</translation>
    </message>
    <message>
        <source>Линия передачи зашумлена: при загрузке повторено %lld пакетов. Образ в ресивере может быть повреждён. Всё равно записать его во Flash?</source>
        <translation>The line is noisy: %lld packets had to be sent again during the upload. The image may be damaged. Write it into flash all the same?</translation>
    </message>
    <message>
        <source>Запись во Flash не выполнена</source>
        <translation>Not written into flash</translation>
    </message>
    <message>
        <source>Запись во Flash не начата: %lld повторов при загрузке, образ может быть повреждён.</source>
        <translation>Flash not started: %lld retransmissions during the upload, the image may be damaged.</translation>
    </message>
    <message>
        <source>Образ не записан во Flash: линия передачи зашумлена. Проверьте кабель и разъёмы, выключите ресивер и повторите попытку.</source>
        <translation>The image was not written into flash: the line is noisy. Check the cable and its connectors, switch the receiver off and try again.</translation>
    </message>
    <message>
        <source>Подготовка ресивера к прошивке</source>
        <translation>Preparing the receiver for the flash</translation>
    </message>
    <message>
        <source>Перенос файла во Flash</source>
        <translation>Writing the file into flash</translation>
    </message>
    <message>
        <source>Прошивка ресивера завершена</source>
        <translation>Receiver recovery complete</translation>
    </message>
    <message>
        <source>Прошивка ресивера успешно завершена</source>
        <translation>The receiver was recovered successfully</translation>
    </message>
    <message>
        <source>Прошивка ресивера завершена успешно</source>
        <translation>The receiver&apos;s firmware was written successfully</translation>
    </message>
    <message>
        <source>Запись во Flash: %lld из %lld</source>
        <translation>Writing flash: %lld of %lld</translation>
    </message>
    <message>
        <source>Связь с ресивером потеряна</source>
        <translation>Connection to the receiver lost</translation>
    </message>
    <message>
        <source>Связь с портом %1 потеряна во время записи во Flash. Не выключайте ресивер, пока на нём идёт запись; затем подключите адаптер и повторите прошивку.</source>
        <translation>The connection through port %1 was lost while the flash was being written. Do not switch the receiver off while it writes; then plug the adapter in and run the recovery again.</translation>
    </message>
    <message>
        <source>Связь с портом %1 потеряна: адаптер отключён или устройство перестало отвечать. Подключите адаптер, выключите ресивер и повторите попытку.</source>
        <translation>The connection through port %1 was lost: the adapter was unplugged or stopped answering. Plug the adapter in, switch the receiver off and try again.</translation>
    </message>
</context>
<context>
    <name>Wizard</name>
    <message>
        <source>&amp;Начать прошивку</source>
        <translation>&amp;Start recovery</translation>
    </message>
    <message>
        <source>&amp;Далее</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>Порт: </source>
        <translation>Port: </translation>
    </message>
    <message>
        <source>Режим прошивки: </source>
        <translation>Image type: </translation>
    </message>
    <message>
        <source>Загружаемый файл: </source>
        <translation>Image file: </translation>
    </message>
    <message>
        <source>Повторная попытка</source>
        <translation>Trying again</translation>
    </message>
    <message>
        <source>Идёт запись во Flash. Если прервать её или выключить ресивер, он может перестать загружаться. Программа перестанет следить за записью; ресивер не выключайте до её конца.</source>
        <translation>The flash is being written. Interrupting it or switching the receiver off may leave the receiver unable to start. The program will stop following the flash; do not switch the receiver off until it is done.</translation>
    </message>
    <message>
        <source>Идёт загрузка файла в ресивер. Ресиверу будет отправлена команда прервать приём; образ не будет записан.</source>
        <translation>The file is being uploaded. The receiver will be told to stop receiving; nothing will be written.</translation>
    </message>
    <message>
        <source>Прошивка ещё не началась: ресивер не изменится.</source>
        <translation>The recovery has not started yet: the receiver stays as it is.</translation>
    </message>
    <message>
        <source>Прервать прошивку и закрыть программу?</source>
        <translation>Stop the recovery and close the program?</translation>
    </message>
    <message>
        <source>Прервать прошивку?</source>
        <translation>Stop the recovery?</translation>
    </message>
    <message>
        <source>Stellix Kernel|*.*</source>
        <translation>Stellix Kernel|*.*</translation>
    </message>
    <message>
        <source>Stellix RootFS|root.cra|Все файлы|*.*</source>
        <translation>Stellix RootFS|root.cra|All files|*.*</translation>
    </message>
    <message>
        <source>Размер: %1 байт, подпись %2 проверена</source>
        <translation>Size: %1 bytes, %2 signature checked</translation>
    </message>
    <message>
        <source>&amp;Назад</source>
        <translation>&amp;Back</translation>
    </message>
    <message>
        <source>&amp;Отмена</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>&amp;Повторить</source>
        <translation>&amp;Retry</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>C&amp;lose</translation>
    </message>
    <message>
        <source>ПОРТ</source>
        <translation>PORT</translation>
    </message>
    <message>
        <source>О&amp;бновить</source>
        <translation>Re&amp;fresh</translation>
    </message>
    <message>
        <source>Порты не найдены. Подключите кабель или USB-адаптер: список обновится сам.</source>
        <translation>No ports found. Plug in the cable or the USB adapter: the list updates by itself.</translation>
    </message>
    <message>
        <source>ШАГ 1</source>
        <translation>STEP 1</translation>
    </message>
    <message>
        <source>Перед началом процесса прошивки ресивера Stellix M9 выключите его выключателем, расположенным на задней стороне корпуса</source>
        <translation>Before the recovery of the Stellix M9 receiver starts, switch it off with the switch at the back of its case</translation>
    </message>
    <message>
        <source>ШАГ 2</source>
        <translation>STEP 2</translation>
    </message>
    <message>
        <source>Подключите дата-кабель, одной стороной к ком-порту вашего компьютера, другой стороной к разъему вашего ресивера</source>
        <translation>Connect the data cable: one end to your computer&apos;s serial port, the other to your receiver&apos;s socket</translation>
    </message>
    <message>
        <source>ШАГ 3</source>
        <translation>STEP 3</translation>
    </message>
    <message>
        <source>Выберите номер ком-порта компьютера, к которому произведено подключение, и нажмите кнопку &quot;Далее&quot;</source>
        <translation>Choose the serial port the cable is connected to and press &quot;Next&quot;</translation>
    </message>
    <message>
        <source>ФАЙЛ</source>
        <translation>FILE</translation>
    </message>
    <message>
        <source>О&amp;бзор...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>ШАГ 4</source>
        <translation>STEP 4</translation>
    </message>
    <message>
        <source>Определите тип прошивки ресивера</source>
        <translation>Choose the kind of image</translation>
    </message>
    <message>
        <source>Прошивка &amp;Ядра</source>
        <translation>&amp;Kernel image</translation>
    </message>
    <message>
        <source>Прошивка &amp;RootFS</source>
        <translation>&amp;RootFS image</translation>
    </message>
    <message>
        <source>ШАГ 5</source>
        <translation>STEP 5</translation>
    </message>
    <message>
        <source>Нажмите на кнопку &quot;Обзор&quot; и выберите необходимый для загрузки в ресивер файл</source>
        <translation>Press &quot;Browse&quot; and choose the file to load into the receiver</translation>
    </message>
    <message>
        <source>ШАГ 6</source>
        <translation>STEP 6</translation>
    </message>
    <message>
        <source>Нажмите кнопку &quot;Начать прошивку&quot; и следуйте дальнейшим инструкциям</source>
        <translation>Press &quot;Start recovery&quot; and follow the instructions</translation>
    </message>
    <message>
        <source>Записывать &amp;обмен с портом в файлы (для службы поддержки)</source>
        <translation>Record the &amp;port traffic in files (for support)</translation>
    </message>
    <message>
        <source>Включите ресивер выключателем, расположенным на задней стороне корпуса, после чего прошивка ресивера начнется автоматически</source>
        <translation>Switch the receiver on with the switch at the back of its case; the recovery then starts by itself</translation>
    </message>
    <message>
        <source>Ресивер не отвечает. Проверьте кабель, выбранный порт и выключатель питания ресивера. Ожидание продолжается.</source>
        <translation>The receiver does not answer. Check the cable, the chosen port and the receiver&apos;s power switch. Still waiting.</translation>
    </message>
    <message>
        <source>Дождитесь полного окончания процесса прошивки, после чего выключите и включите ресивер выключателем, расположенным на задней стороне ресивера</source>
        <translation>Wait until the recovery has finished completely, then switch the receiver off and on again with the switch at its back</translation>
    </message>
    <message>
        <source>процесс</source>
        <translation>progress</translation>
    </message>
    <message>
        <source>детали:</source>
        <translation>details:</translation>
    </message>
    <message>
        <source>ожидание подключения ресивера</source>
        <translation>waiting for the receiver</translation>
    </message>
    <message>
        <source>Подключение</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Меню загрузчика</source>
        <translation>Boot menu</translation>
    </message>
    <message>
        <source>Передача файла</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Запись во Flash</source>
        <translation>Flash</translation>
    </message>
    <message>
        <source>Идёт запись во Flash: не выключайте ресивер и не отсоединяйте кабель!</source>
        <translation>Writing flash: do not switch the receiver off or unplug the cable!</translation>
    </message>
    <message>
        <source>&amp;Копировать</source>
        <translation>C&amp;opy</translation>
    </message>
    <message>
        <source>&amp;Сохранить журнал...</source>
        <translation>&amp;Save log...</translation>
    </message>
    <message>
        <source>Сохранить журнал</source>
        <translation>Save the log</translation>
    </message>
    <message>
        <source>Журнал (*.log *.txt)</source>
        <translation>Log (*.log *.txt)</translation>
    </message>
    <message>
        <source>Журнал не записан в файл %1.</source>
        <translation>The log could not be written to %1.</translation>
    </message>
    <message>
        <source>Обмен с портом записан: %1, %2</source>
        <translation>Port traffic recorded: %1, %2</translation>
    </message>
    <message>
        <source>Ожидание ответа ресивера: %1 с</source>
        <translation>Waiting for the receiver: %1 s</translation>
    </message>
    <message>
        <source>Журнал не удалось сохранить в папку программы.</source>
        <translation>The log could not be saved in the program&apos;s folder.</translation>
    </message>
    <message>
        <source>Журнал сохранён: %1</source>
        <translation>Log saved: %1</translation>
    </message>
</context>
</TS>

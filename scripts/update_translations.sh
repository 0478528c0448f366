#!/usr/bin/env bash
# Brings app/translations/*.ts up to date with the texts in the code: new texts
# are added unfinished, texts gone from the code are marked obsolete. Fill in
# the new ones (Qt Linguist, or by hand) and commit the .ts files; the build
# compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=/usr/lib/qt6/bin/lupdate
# TrText (recovery sequence) and Tr (window) take a context and a text as
# QCoreApplication::translate does.
"$lupdate" -locations none -no-ui-lines -source-language ru_RU -target-language en_US \
  -tr-function-alias translate+=TrText,translate+=Tr \
  app -ts app/translations/stellixup_en.ts

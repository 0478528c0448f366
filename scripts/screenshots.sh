#!/usr/bin/env bash
# Pictures of every page and error state of the wizard, in both languages, at
# scale 1 and 2, into docs/screenshots/wizard/<lang>-<scale>x/. The README's
# pictures are the Russian ones at scale 1. Needs a built tree (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/tests/wizard/wizard_tests
for lang in ru en; do
  for scale in 1 2; do
    dir=docs/screenshots/wizard/$lang-${scale}x
    rm -rf "$dir" && mkdir -p "$dir"
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale QOR_SCREENSHOT_DIR=$PWD/$dir \
      QOR_SCREENSHOT_LANG=$lang "$tests" --gtest_filter='WizardScreens.*' >/dev/null
  done
done
src=docs/screenshots/wizard/ru-1x
cp "$src/port_page.png" docs/screenshots/wizard_page0.png
cp "$src/file_page.png" docs/screenshots/wizard_page1.png
cp "$src/switch_on_page.png" docs/screenshots/wizard_page2.png
cp "$src/progress_upload.png" docs/screenshots/wizard_page3.png
cp "$src/progress_done.png" docs/screenshots/wizard_done.png
ls docs/screenshots/wizard/*

#pragma once
// Registers the presentation layer's compiled-in resources: the English
// table ":/localization/strings_en.xml", the box style ":/QMessageBox.css"
// and the pictures of the views (":/logo.png", ":/retina_logo.png", ...).
// They live in a static library, whose registration the linker would drop
// unless something calls this. Safe to call any number of times, from any
// thread.

void initPresentationResources();

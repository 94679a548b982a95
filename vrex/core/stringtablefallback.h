#pragma once

#include <QString>

// The program's own English texts of its numbered messages, for when the package's table gives
// none in the current language (a damaged package, or a language it does not hold): the windows
// must still say what is wrong and let the user leave. Null for an id the program does not have.
QString builtInMessageText(int id);

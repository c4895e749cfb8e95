#pragma once
// The text of a score shown on its own (result lists, the result detail's
// score line, the compare bar rows and the duel rows), so that two scores a
// user sets side by side read alike on every page.
//
// At least three significant digits, and at least one decimal below 100;
// the whole part is always written out, never in exponent form. The number of
// decimals follows the score once rounded to three significant digits, so
// 99.96 reads "100" and 9.996 reads "10.0". Examples: 0.89 "0.890",
// 0.0123 "0.0123", 5 "5.00", 22.5 "22.5", 150.25 "150", 1234.5 "1235",
// 0 "0.0". "." is the decimal point in every locale. A value that is not
// finite reads as QString::number writes it ("inf", "nan"). Callers decide
// which scores are "no result" before asking for a text. Pure; any thread.

#include <QString>

QString scoreText(double score);

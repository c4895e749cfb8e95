#include "Widgets/Text/ScoreText.h"

#include <algorithm>
#include <cmath>

QString scoreText(double score)
{
    if (!std::isfinite(score))
        return QString::number(score);
    if (score == 0.0)
        return QStringLiteral("0.0");
    // The decimal exponent of the score rounded to three significant
    // digits, taken from the exponent form so that the rounding is the one
    // the fixed form below applies.
    const QString exponentForm = QString::number(std::fabs(score), 'e', 2);
    const int exponent = exponentForm.mid(exponentForm.indexOf(QLatin1Char('e')) + 1).toInt();
    const int decimals = std::max(exponent < 2 ? 1 : 0, 2 - exponent);
    return QString::number(score, 'f', decimals);
}

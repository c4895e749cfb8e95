// scoreText: the text of a score shown on its own, on a table of scores.
#include "Widgets/Text/ScoreText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace {

struct ScoreCase {
    double score;
    const char* text;
};

TEST(ScoreText, ThreeSignificantDigitsAndADecimalBelowAHundred)
{
    const ScoreCase cases[] = {
        // Scores of slow devices keep the digits that set them apart.
        {0.89, "0.890"},
        {0.23, "0.230"},
        {0.0123, "0.0123"},
        {0.000456, "0.000456"},
        {5, "5.00"},
        {9.112827606149123, "9.11"},
        // Two close scores stay apart.
        {22.5, "22.5"},
        {22.1, "22.1"},
        {59.94, "59.9"},
        // The number of decimals follows the rounded score.
        {9.996, "10.0"},
        {99.94, "99.9"},
        {99.96, "100"},
        {0.09996, "0.100"},
        // From a hundred on, the whole part alone, never in exponent form.
        {150.25, "150"},
        {1234.5, "1235"},
        {1234.4, "1234"},
        {123456.7, "123457"},
        {1e15 + 0.25, "1000000000000000"},
        {0, "0.0"},
        {-22.5, "-22.5"},
        {-0.89, "-0.890"},
    };
    for (const ScoreCase& c : cases)
        EXPECT_EQ(scoreText(c.score), QString::fromLatin1(c.text)) << c.score;
}

TEST(ScoreText, ThePointIsTheSameInEveryLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(scoreText(1234.5), "1235");
    EXPECT_EQ(scoreText(22.5), "22.5");
    QLocale::setDefault(before);
}

TEST(ScoreText, ValuesThatAreNotFiniteAreNamed)
{
    EXPECT_EQ(scoreText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(scoreText(std::numeric_limits<double>::quiet_NaN()), "nan");
}

} // namespace

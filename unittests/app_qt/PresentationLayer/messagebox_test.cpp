// showMessageBox on real widgets, answered by the harness's modal answerer:
// buttons, results (closing included), texts, style, window flags, and outside
// text shown as typed.
#include "PresentationLayer/MessageBox.h"
#include "Widgets/Text/PresentationResources.h"
#include "Widgets/Text/Translate.h"

#include <qcltest/compiled_dictionary.h>

#include <gtest/gtest.h>
#include <qcltest/modal_answer.h>

#include <QFile>
#include <QTextDocument>
#include <QWidget>

#include <ostream>
#include <string>

namespace {

using qcltest::ModalAnswer;
using qcltest::ModalAnswerer;

struct BoxCase {
    // Also the test's name suffix through the generator at the end of the instantiation, so it has
    // to be unique and made of letters and digits only.
    const char* what;
    bool withReject;
    ModalAnswer answer;
    // The value showMessageBox must return. Closing the box depends on the buttons: with only an
    // accept button it counts as accepted (true), with a reject button as refused (false).
    bool expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BoxCase;
// failures then print the case's name instead of its raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.what;
}

class MessageBoxButtons : public ::testing::TestWithParam<BoxCase> {
protected:
    static void SetUpTestSuite() { loadCompiledDictionary(); }
};

TEST_P(MessageBoxButtons, ReturnsWhetherAcceptEndedTheBox)
{
    const BoxCase& c = GetParam();
    // Must exist before the call below, which returns only once the box has ended.
    ModalAnswerer answerer(c.answer);
    const bool accepted = c.withReject ? showMessageBox("Close", "ConfirmDialogBody", "Yes", "No")
                                       : showMessageBox("Close", "ConfirmDialogBody", "OK");
    const qcltest::ModalSnapshot& box = answerer.snapshot();
    // Stops the test if no box came up, since the remaining snapshot fields would then say nothing
    // about one.
    ASSERT_TRUE(box.seen);
    EXPECT_FALSE(box.missingButton);
    EXPECT_EQ(accepted, c.expected);
    if (c.withReject) {
        EXPECT_EQ(box.buttonNames, QStringList({"acceptButton", "rejectButton"}));
        EXPECT_EQ(box.buttonTexts, QStringList({"Yes", "No"}));
    } else {
        EXPECT_EQ(box.buttonNames, QStringList({"acceptButton"}));
        EXPECT_EQ(box.buttonTexts, QStringList({"OK"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxButtons,
                         ::testing::Values(BoxCase{"OneButtonAccepted", false, ModalAnswer::Accept, true},
                                           BoxCase{"OneButtonClosed", false, ModalAnswer::Close, true},
                                           BoxCase{"TwoButtonsAccepted", true, ModalAnswer::Accept, true},
                                           BoxCase{"TwoButtonsRejected", true, ModalAnswer::Reject, false},
                                           BoxCase{"TwoButtonsClosed", true, ModalAnswer::Close, false}),
                         [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.what; });

class MessageBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadCompiledDictionary(); }
};

TEST_F(MessageBox, TranslatesKeysAndRunsAsAStyledModalWindowOnTop)
{
    // The style sheet is read from a Qt resource path, which can be opened only once its resource
    // is registered.
    initPresentationResources();
    QFile css(":/QMessageBox.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString expectedStyle = QString::fromUtf8(css.readAll());

    QWidget parent;
    ModalAnswerer answerer(ModalAnswer::Accept);
    EXPECT_TRUE(showMessageBox("NoInternetDialogTitle", "NoInternetDialogBody", "Retry", "Cancel", &parent,
                               QMessageBox::NoIcon));
    const qcltest::ModalSnapshot& box = answerer.snapshot();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title.toStdString(), "No net found");
    EXPECT_EQ(box.text.toStdString(),
              "Internet connection not found. Please connect to a network and try again!");
    EXPECT_EQ(box.buttonTexts, QStringList({"Retry", "Cancel"}));
    // A parent was passed in the call, yet the box must not become its child.
    EXPECT_FALSE(box.hasParent) << "the box is a window of its own";
    EXPECT_TRUE(box.modal);
    // Guards the next check: with an empty file, a box without any style would compare equal.
    EXPECT_FALSE(expectedStyle.isEmpty());
    EXPECT_EQ(box.styleSheet, expectedStyle);
    // Two moments are compared: shownFlags must carry the hint, finalFlags must have lost it.
    EXPECT_TRUE(box.shownFlags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(box.finalFlags.testFlag(Qt::WindowStaysOnTopHint))
        << "the hint is cleared after the box ran";
}

TEST_F(MessageBox, EmptyRejectKeyStillAddsTheRejectButton)
{
    ModalAnswerer answerer(ModalAnswer::Reject);
    // The reject key is passed but empty. The second button must still appear, so leaving the
    // argument out and passing an empty text are different requests.
    EXPECT_FALSE(showMessageBox("Close", "ConfirmDialogBody", "OK", QLatin1String("")));
    EXPECT_EQ(answerer.snapshot().buttonNames, QStringList({"acceptButton", "rejectButton"}));
}

TEST_F(MessageBox, ShowsOutsideTextAsTypedWithLinks)
{
    // Mixes tags, a bare ampersand, and an address that itself holds an ampersand and quotes and
    // is followed by a further word.
    const QString server =
        "Maintenance <b>tonight</b> & <script>x</script>: see https://status.example/?a=1&b=\"2\" now";
    ModalAnswerer answerer(ModalAnswer::Accept);
    EXPECT_TRUE(showMessageBox("SyncLotDialogTitle", server, "OK"));
    const qcltest::ModalSnapshot& box = answerer.snapshot();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title.toStdString(), "Data synchronization");

    // The box text is HTML, so it is rendered before comparing. Had <b> been taken as markup, the
    // tags would be gone from the plain text and the comparison would fail.
    QTextDocument shown;
    shown.setHtml(box.text);
    EXPECT_EQ(shown.toPlainText(), server);
    // Inside the link target the address is escaped: & becomes &amp; and each quote &quot;, so a
    // quote can't end the attribute early. The link stops before " now".
    EXPECT_TRUE(box.text.contains("<A href=\"https://status.example/?a=1&amp;b=&quot;2&quot;\">"))
        << box.text.toStdString();
}

TEST_F(MessageBox, PlainTextBoxShowsOutsideTextExactlyAsSent)
{
    // Each piece would change under some treatment: the tag and &lt; if read as HTML,
    // ConfirmDialogBody if looked up as a key, the address if linked, the newline if turned into
    // <br>.
    const QString server = "<b>bold?</b> &lt; ConfirmDialogBody https://status.example/\nnext";
    ModalAnswerer answerer(ModalAnswer::Accept);
    EXPECT_TRUE(showPlainTextBox("SyncLotDialogTitle", server, "OK"));
    const qcltest::ModalSnapshot& box = answerer.snapshot();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title.toStdString(), "Data synchronization");
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    // Compared directly, without rendering, because plain text format needs no escaping.
    EXPECT_EQ(box.text, server);
    EXPECT_EQ(box.buttonNames, QStringList({"acceptButton"}));
    EXPECT_EQ(box.buttonTexts, QStringList({"OK"}));
}

TEST_F(MessageBox, LineBreakEndsAnAddress)
{
    ModalAnswerer answerer(ModalAnswer::Accept);
    EXPECT_TRUE(showMessageBox("SyncLotDialogTitle", "see https://status.example/x\nnext line", "OK"));
    const QString text = answerer.snapshot().text;
    // The newline becomes <br> after the closing tag, so neither it nor "next line" ends up in the
    // link.
    EXPECT_TRUE(
        text.contains("<A href=\"https://status.example/x\">https://status.example/x</A><br>next line"))
        << text.toStdString();
}

TEST_F(MessageBox, ErrorBoxShowsTheErrorText)
{
    // The body is translated beforehand with its argument filled in, so showMessageBox receives
    // finished text instead of a key. An unescaped <T> would be read as a tag and vanish from the
    // rendered text.
    const QString body = translate("InternalErrorBody", {"vector<T> too long"});
    ModalAnswerer answerer(ModalAnswer::Accept);
    EXPECT_TRUE(showMessageBox("InternalErrorTitle", body, "OK"));
    QTextDocument shown;
    shown.setHtml(answerer.snapshot().text);
    EXPECT_EQ(answerer.snapshot().title.toStdString(), "Internal error");
    EXPECT_EQ(shown.toPlainText().toStdString(), "An internal error occurred: vector<T> too long");
}

TEST_F(MessageBox, StayOnTopSetsAndClearsOnlyTheHint)
{
    QWidget widget;
    // Starts with flags besides the hint; the comparisons below use the whole flag set, so losing
    // or adding any other flag fails too.
    widget.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStayOnTop(&widget, true);
    EXPECT_EQ(widget.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStayOnTop(&widget, false);
    EXPECT_EQ(widget.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
}

} // namespace

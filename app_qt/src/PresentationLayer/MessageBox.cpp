#include "PresentationLayer/MessageBox.h"

#include "Widgets/Text/PresentationResources.h"
#include "Widgets/Text/Translate.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

namespace {

QString styleSheet()
{
    QFile file(QStringLiteral(":/QMessageBox.css"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Outside text shown in a rich-text box: markup characters as typed, web
// addresses as links, line breaks kept. The breaks become markup last, so
// that a break ends an address.
QString asRichText(const QString& text)
{
    QString rich = linkifyUrls(text.toHtmlEscaped());
    rich.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return rich;
}

// Titles, buttons, style and the stay-on-top run of a box whose text is
// set; returns whether the accept button ended it.
bool runBox(QMessageBox& box, const QString& titleKey, const QString& acceptKey, const QString& rejectKey)
{
    initPresentationResources();
    box.setWindowTitle(translate(titleKey));
    box.setModal(true);

    QPushButton* accept = box.addButton(translate(acceptKey), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("acceptButton"));
    if (!rejectKey.isNull()) {
        QPushButton* reject = box.addButton(translate(rejectKey), QMessageBox::RejectRole);
        reject->setObjectName(QStringLiteral("rejectButton"));
    }
    box.setStyleSheet(styleSheet());

    setStayOnTop(&box, true);
    box.exec();
    setStayOnTop(&box, false);
    return box.clickedButton() == accept;
}

} // namespace

bool showMessageBox(const QString& titleKey, const QString& text, const QString& acceptKey,
                    const QString& rejectKey, QWidget* parent, QMessageBox::Icon icon)
{
    Q_UNUSED(parent);
    initPresentationResources();

    QMessageBox box;
    box.setTextFormat(Qt::RichText);
    box.setIcon(icon);
    box.setText(translate(asRichText(text)));
    return runBox(box, titleKey, acceptKey, rejectKey);
}

bool showMessageBox(const QString& titleKey, const QString& text, const QString& buttonKey, QWidget* parent,
                    QMessageBox::Icon icon)
{
    return showMessageBox(titleKey, text, buttonKey, QString(), parent, icon);
}

bool showPlainTextBox(const QString& titleKey, const QString& text, const QString& buttonKey)
{
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setText(text);
    return runBox(box, titleKey, buttonKey, QString());
}

QString linkifyUrls(const QString& text)
{
    // White space in Unicode's sense ends an address: a no-break or an em
    // space as well as the ASCII ones.
    static const QRegularExpression address(QStringLiteral("https?://\\S*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString link = QStringLiteral("<A href=\"%1\">%1</A>");
    QString result;
    int copied = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += text.midRef(copied, match.capturedStart() - copied);
        result += link.arg(match.captured());
        copied = match.capturedEnd();
    }
    result += text.midRef(copied);
    return result;
}

void setStayOnTop(QWidget* widget, bool onTop)
{
    Qt::WindowFlags flags = widget->windowFlags();
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    widget->setWindowFlags(flags);
}

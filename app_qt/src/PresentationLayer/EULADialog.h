#pragma once
// The modal dialog that shows one long text of the dictionary in a text
// browser: the licence agreement (kind 0) or the terms of use (kind 1).
//
//   kind 0: title "LicenseDialogTitle", text "LicenseDialogBody",
//           buttons "Accept" and "Decline"
//   kind 1: title "PrivacyDialogTitle", text "PrivacyDialogBody",
//           buttons "Yes" and "No"
// Read-only, the only button is the accept button captioned "OK". The accept
// button ends the dialog with Accepted, the reject button and closing the
// window with Rejected. The browser always shows its vertical scroll bar and
// never a horizontal one; the dialog is at least 760 x 480. The texts are
// set at construction (localize) and do not follow later language changes.

#include <QDialog>

#include <memory>

namespace Ui {
class EULADialog;
}

namespace QtUI {

class EULADialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { License = 0, Privacy = 1 };

    // Each returns a new dialog owned by the caller (and by the parent, when
    // that is destroyed first).
    static EULADialog* createLicenseDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags = {});
    static EULADialog* createPrivacyDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags = {});

    // Empty flags keep the dialog's own.
    EULADialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags, int kind);
    ~EULADialog() override;

public slots:
    // Sets every text for the kind and the read-only flag.
    void localize();

private:
    std::unique_ptr<::Ui::EULADialog> ui;
    bool m_readOnly;
    int m_kind;
};

} // namespace QtUI

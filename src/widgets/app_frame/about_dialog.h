// The About dialog (name, version, legal note, no icon) and its page of the licences of
// the software the application is made of.
#pragma once

#include <QDialog>
#include <QList>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace pelorin {

namespace about {
inline constexpr const char *kApplicationName = "Pelorin Player";
inline constexpr const char *kVersion = "v0.1.00";
// The product's web address; the legal note is a space followed by it.
inline constexpr const char *kWebAddress = "https://pelorin.example";
QString legalNote();
} // namespace about

// One component of the application and the licence it comes under.
struct LicenseEntry
{
    QString component;
    QString licenseName;
    QString text;
};

class LicensePage : public QDialog
{
    Q_OBJECT
public:
    explicit LicensePage(QWidget *parent = nullptr);

    // Every component, the program's own first.
    static QList<LicenseEntry> entries();

    QListWidget *componentList() const { return m_list; }
    QPlainTextEdit *licenseText() const { return m_text; }

private:
    QList<LicenseEntry> m_entries;
    QListWidget *m_list = nullptr;
    QPlainTextEdit *m_text = nullptr;
};

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QPushButton *viewLicensesButton() const { return m_viewLicenses; }
    QPushButton *closeButton() const { return m_close; }

    // Opens the licence page over this dialog (window-modal) and returns it.
    LicensePage *showLicensePage();

private:
    QPushButton *m_viewLicenses = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace pelorin

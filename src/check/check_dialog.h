#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/mends.h"
#include "database/main_context.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace check {

/// "Check File...": the findings of the first data file, each with what it concerns and what it
/// means, and the mend of the selected finding behind a question. The file is checked again after
/// every mend, so that the list always shows the file as it is.
class CheckDialog : public QDialog, private MendHost {
    Q_OBJECT
public:
    /// Picks the site that takes an orphan readings table (see MendHost::pickSite). The dialog's
    /// own shows a list of the offered sites and a new one; tests give the answer instead.
    using SitePicker = std::function<std::optional<SiteChoice>(const std::string& table, const std::vector<SiteOffer>& offers,
                                                               std::int32_t newNumber)>;

    /// `context` (the main window) must outlive the dialog.
    explicit CheckDialog(database::MainContext& context, QWidget* parent = nullptr);

    /// Opens the first data file and checks it, filling the list. False (already reported) when
    /// the file could not be opened or checked; the list is then empty.
    bool runCheck();
    /// The findings the list shows, in its order.
    const std::vector<Finding>& findings() const { return findings_; }
    /// Replaces the site picker (tests answer through it).
    void setSitePicker(SitePicker picker) { picker_ = std::move(picker); }

    /// "Mend" button: the mend of the selected finding, after its question; then checks again.
    void cmd_Mend_Click();

    QLabel* lbl_File;             ///< the file checked
    QTreeWidget* lst_Findings;    ///< one row per finding: its heading and what it concerns
    QPlainTextEdit* txt_Meaning;  ///< what the selected finding means
    QLabel* lbl_Summary;          ///< how many findings, or that nothing was found
    QPushButton* cmd_Mend;        ///< the selected finding's mend (its caption), disabled without one
    QPushButton* cmd_CheckAgain;  ///< "Check &Again"
    QPushButton* cmd_Close;       ///< "&Close"

private:
    void fill();
    void selectionChanged();
    /// The finding the operator has selected (nullptr when none).
    const Finding* selected() const;

    // MendHost
    bool confirm(const std::string& question) override;
    std::optional<std::string> pickFile(const std::string& link, const std::string& current) override;
    std::optional<SiteChoice> pickSite(const std::string& table, const std::vector<SiteOffer>& offers, std::int32_t newNumber) override;

    database::MainContext& ctx_;
    std::vector<Finding> findings_;
    std::string path_;
    SitePicker picker_;
};

}  // namespace check

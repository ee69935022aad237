#pragma once
// The About box: product name, version, legal notice, support lines and web site,
// and a button that starts the system-information tool. Modeless, topmost, one at
// a time.
#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace qv {
class Settings;
class UserMessages;
}  // namespace qv

namespace qv::about {

class SysInfoStarter;

class frmAbout final : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        Settings* settings = nullptr;       // required: the machine hive's tool
        UserMessages* messages = nullptr;   // null: Qt message boxes
        SysInfoStarter* starter = nullptr;  // null: programs started detached
    };
    // Shows the box, loading it when none is loaded; a loaded box is brought to the front.
    static frmAbout* Show(const Services& services);
    // The loaded box, or null.
    static frmAbout* Loaded();

    ~frmAbout() override;

    QLabel* label(const char* name) const;
    QPushButton* sysInfoButton() const { return cmdSysInfo_; }
    QPushButton* okButton() const { return cmdOK_; }

    void cmdOK_Click();
    void cmdSysInfo_Click();
    void lblWebSite_Click();

  private:
    explicit frmAbout(const Services& services);
    void FormLoad();

    Services services_;
    std::unique_ptr<UserMessages> ownMessages_;
    std::unique_ptr<SysInfoStarter> ownStarter_;
    QPushButton* cmdSysInfo_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
};

}  // namespace qv::about

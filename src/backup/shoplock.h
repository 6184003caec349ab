#pragma once

#include "toolkit/log.h"

#include <QString>
#include <QStringView>
#include <memory>

class QLockFile;

// One writer per shop at a time, across the program's processes: the main window, the shop
// list's runs and the command line's all take the shop's lock before they write to it, and a
// shop whose lock another holds is left alone. The lock is a file of the data folder
// (<data>/locks/<hex SHA-1 of the nick's UTF-8>.lock) that QLockFile holds; the lock of a
// process that has died is taken over.
namespace backup {

// A run over several shops: the shop's row says why it was left alone.
inline constexpr auto kShopBusyText = QStringView(u"店铺正在被另一次装修或还原写入，已跳过");
// A window's write to its one shop: the message box.
inline constexpr auto kShopBusyWindowText = QStringView(u"此店铺正在被另一次装修或还原写入，请稍后再试。");

class ShopLock
{
public:
    // `dataFolder`: the program's data folder (toolkit::userDataFolder() in the program).
    explicit ShopLock(const QString& nick, const QString& dataFolder = toolkit::userDataFolder());
    ~ShopLock(); // releases the lock when held
    ShopLock(const ShopLock&) = delete;
    ShopLock& operator=(const ShopLock&) = delete;

    // Takes the lock without waiting. False when another holds it, or when the lock file
    // cannot be made (the log says why): either way the shop is not to be written.
    bool tryLock();
    bool isLocked() const;
    void unlock();

    static QString lockPath(const QString& nick, const QString& dataFolder);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_file;
};

} // namespace backup

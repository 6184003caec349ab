/*
 * A window of the labels, the three class buttons and the two push buttons that a decoration
 * reads, locks and writes, all children of one root widget, with the ShopSession and template
 * choice a Decorator reads. The constructor builds the Decorator over them. It sends progress to
 * ZxProgress and to the progress list, records every lock change in inputLocks and routes
 * Command2's clicks to Command2Click. Tests fill the session through context() and logIn(), set
 * templateId, detail and a class button, then click Command2.
 */
#pragma once

#include "decoration/decorator.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <memory>

// The controls of the main window that a decoration reads, locks and writes, wired to a
// Decorator as the main window wires them.
struct DecorationWindow
{
    // Declared first, so it exists before the member initialisers that pass &root run. The
    // decorator, declared last, is destroyed first, while the widgets it locks still exist.
    QWidget root;
    QLabel* TbName = new QLabel(&root);
    QLabel* ShopUrl = new QLabel(&root);
    QLabel* ShopType = new QLabel(&root);
    QLabel* ZxProgress = new QLabel(&root);
    QRadioButton* Option1[3] = {new QRadioButton(&root), new QRadioButton(&root), new QRadioButton(&root)};
    QPushButton* Command1 = new QPushButton(&root); // 登录淘宝
    QPushButton* Command2 = new QPushButton(&root); // 开始装修

    ShopSession shop;
    TemplateDetail detail;
    qint32 templateId = 0;
    QStringList progress;
    // One entry per lock callback: true when a run locks the buttons, false when it releases them,
    // so a finished run leaves {true, false}.
    QList<bool> inputLocks; // what the catalogue panel was told
    std::unique_ptr<Decorator> decorator;

    DecorationWindow()
    {
        decorator = std::make_unique<Decorator>(
            &root, shop,
            [this] {
                // Read at each call, so a test may change templateId and detail after
                // construction. This lambda always yields a value.
                return std::optional(TemplateChoice{templateId, detail});
            },
            [this] { return Option1[0]->isChecked() || Option1[1]->isChecked() || Option1[2]->isChecked(); });
        // The label keeps only the latest text. The list connected below keeps them all in order.
        QObject::connect(decorator.get(), &Decorator::progressChanged, ZxProgress, &QLabel::setText);
        QObject::connect(decorator.get(), &Decorator::progressWithdrawn, ZxProgress,
                         [this](const QString& text) {
                             // A withdrawn text is cleared only if the label still shows it, so a
                             // text another part wrote in the meantime stays.
                             if (ZxProgress->text() == text)
                                 ZxProgress->clear();
                         });
        // Command1 and Command2 are disabled for the length of a run.
        decorator->setLockedWhileRunning({Command1, Command2},
                                         [this](bool locked) { inputLocks.append(locked); });
        QObject::connect(decorator.get(), &Decorator::progressChanged,
                         [this](const QString& text) { progress.append(text); });
        QObject::connect(Command2, &QPushButton::clicked, decorator.get(), &Decorator::Command2Click);
    }

    // The session's marketplace values, as a capture sets them.
    ShopContext& context() { return shop; }

    // Sets the session's nick, shop address and edition and the three captions a logged-in main
    // window shows. The edition's caption comes from editionCaption.
    void logIn(const QString& nick, const QString& shopUrl, Edition edition)
    {
        shop.nick = nick;
        shop.shopUrl = shopUrl;
        TbName->setText(nick);
        ShopUrl->setText(shopUrl);
        shop.edition = edition;
        ShopType->setText(editionCaption(edition));
    }
};

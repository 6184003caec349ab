/*
 * Builds a parent widget holding the labels and buttons that a login writes, set to their starting
 * state, and hands them out together as a LoginControls bundle.
 */
#pragma once

#include "login/logincontroller.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

// The main window's controls that a login writes, in their first state.
struct MainWindowControls
{
    // Declared first, so it exists before the members below take it as their parent; it then owns
    // and deletes them.
    QWidget window;
    QLabel* TbName = new QLabel(&window);
    QLabel* ShopUrl = new QLabel(&window);
    QLabel* ShopType = new QLabel(&window);
    QLabel* WangPu = new QLabel(QStringLiteral("(什么是旺铺?)"), &window);
    QPushButton* Command1 = new QPushButton(QStringLiteral("登录淘宝"), &window);
    QPushButton* Command2 = new QPushButton(QStringLiteral("开始装修"), &window);

    MainWindowControls()
    {
        ShopUrl->setEnabled(false);
        WangPu->setVisible(false);
    }
    // The braces fill LoginControls by position, so this order must follow its declaration;
    // Command1 is not passed.
    LoginControls controls() const { return {TbName, ShopUrl, ShopType, WangPu, Command2}; }
};

#pragma once

#include <QString>

// The detail of the template chosen last in a class list; a decoration reads it.
struct TemplateDetail
{
    QString shopversion;
    QString shopbanner;
    QString define9501;
    QString define9502;
    QString define750;
    QString shopclassinfo;
    QString backgroundcolor;
    QString skincolor;

    bool operator==(const TemplateDetail&) const = default;
};

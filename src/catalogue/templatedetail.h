#pragma once

#include <QString>
#include <QtGlobal>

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

// A template's id with the detail that its own answer brought. A decoration writes the detail
// and reports the id; the two are only ever replaced together, so they always name one
// template.
struct TemplateChoice
{
    qint32 id = 0;
    TemplateDetail detail;

    bool operator==(const TemplateChoice&) const = default;
};

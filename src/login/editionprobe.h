#pragma once

#include "login/shopcontext.h"

#include <QString>

class QLabel;

// The shop-administration page that tells a professional shop from a basic one.
QString editionProbeAddress(const QString& tbToken);

// A click on the edition label: only a basic edition is asked about again, and raised to the
// professional one, in the context and on the label, when the site says so. Returns whether
// a request was sent.
bool probeShopEdition(ShopContext& context, QLabel* shopType);

#include "ui/AccessibleFactory.h"

#include "ui/Form.h"
#include "ui/FormAccessible.h"
#include "ui/SpeedButton.h"
#include "ui/SpeedButtonAccessible.h"
#include "ui/StatusLine.h"
#include "ui/StatusLineAccessible.h"

#include <QAccessible>

namespace {
// Qt asks with each class name of the object's class chain, most derived first, so a subclass
// of one of ours gets our interface too.
QAccessibleInterface* createInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String(TForm::staticMetaObject.className()))
        return new TFormAccessible(static_cast<TForm*>(object));
    if (className == QLatin1String(TSpeedButton::staticMetaObject.className()))
        return new TSpeedButtonAccessible(static_cast<TSpeedButton*>(object));
    if (className == QLatin1String(TStatusLine::staticMetaObject.className()))
        return new TStatusLineAccessible(static_cast<TStatusLine*>(object));
    return nullptr;
}
} // namespace

void AccessibleFactory::Install()
{
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
}

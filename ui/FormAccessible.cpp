/*
 * Reports a form to assistive technology under the window role.
 */
#include "ui/FormAccessible.h"

#include "ui/Form.h"

TFormAccessible::TFormAccessible(TForm* form)
    : QAccessibleWidget(form, QAccessible::Window)
{
}

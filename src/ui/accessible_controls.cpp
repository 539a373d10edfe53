/*
 * Replaces Qt's accessibility interfaces for check boxes and dialog button rows. install()
 * registers controls_factory, which Qt asks by class name when it needs an interface for a widget;
 * the factory answers with an object that builds on QAccessibleWidget and overrides only what
 * should be heard differently. These objects keep no state of their own and read the live widget
 * on each call.
 */
#include "ui/accessible_controls.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDialogButtonBox>

using namespace Qt::StringLiterals;

namespace {

// Qt's check box interface, with the key on the toggle action.
class CheckBoxInterface : public QAccessibleWidget
{
public:
    explicit CheckBoxInterface(QCheckBox *box)
        : QAccessibleWidget(box, QAccessible::CheckBox)
    {
    }

    QCheckBox *box() const { return static_cast<QCheckBox *>(object()); }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name: {
            if (!box()->accessibleName().isEmpty())
                return box()->accessibleName();
            // The caption as read: a single "&" only marks the access key, "&&" is an ampersand.
            QString caption = box()->text();
            // "&&" is parked as NUL so that removing the single "&" leaves it alone: "A&&B &C"
            // becomes "A\0B &C", then "A\0B C", then "A&B C".
            return caption.replace(u"&&"_s, QChar(u'\0')).remove(u'&').replace(QChar(u'\0'), u'&');
        }
        case QAccessible::Accelerator:
            return box()->shortcut().toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = box()->checkState() == Qt::Checked;
        state.checkStateMixed = box()->checkState() == Qt::PartiallyChecked;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (box()->isEnabled())
            names.append(toggleAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!box()->isEnabled())
            return;
        // Press counts as a toggle too. click() emits clicked() as a user's click does, which
        // setChecked() would not.
        if (action == toggleAction() || action == pressAction())
            box()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        // The key is written in Qt's portable form here, while the Accelerator text above uses the
        // platform's own form.
        if ((action == toggleAction() || action == pressAction()) && !box()->shortcut().isEmpty())
            return {box()->shortcut().toString()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A row of buttons that holds the focus only through the button it hands it to.
class ButtonRowInterface : public QAccessibleWidget
{
public:
    explicit ButtonRowInterface(QWidget *row)
        : QAccessibleWidget(row, QAccessible::Grouping)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

QAccessibleInterface *controls_factory(const QString &class_name, QObject *object)
{
    // nullptr leaves the object to Qt's other factories. Qt also asks with the names of base
    // classes, so a subclass of QCheckBox can get here as well. The casts below rely on the name
    // match.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (class_name == u"QCheckBox")
        return new CheckBoxInterface(static_cast<QCheckBox *>(object));
    if (class_name == u"QDialogButtonBox")
        return new ButtonRowInterface(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

namespace accessible_controls {

void install()
{
    QAccessible::installFactory(controls_factory);  // once: Qt passes over a factory it has
}

} // namespace accessible_controls

/*
 * Gives a tab bar one accessible child per tab and lets only the current tab claim the focus.
 * install() registers tab_factory, which makes a TabBarInterface for a bar; its child() creates a
 * TabInterface on the first request, registers it with Qt and remembers the id, so later requests
 * get the same object. Tabs read their state live from the bar by index, while the bar and the tab
 * view clear their own focused flag.
 */
#include "ui/accessible_tabs.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>

namespace {

// A caption as read: "&&" is an ampersand, a single "&" only marks the access key.
QString caption_as_read(const QString &caption)
{
    QString read;
    read.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the marker and takes the character after it as it is: "&File" gives "File" and
        // "R&&D" gives "R&D". A lone "&" at the very end has nothing to mark and is kept.
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        read.append(caption.at(i));
    }
    return read;
}

// Stands for a position in the bar, not for a particular tab: after tabs are moved or removed it
// speaks for whichever tab is now at m_index.
class TabInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabInterface(QTabBar *bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action base lies at another address than the first base, and the
        // caller turns this void pointer straight back into an action interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // The QPointer turns null when the bar is destroyed, and the index falls out of range when
    // tabs are removed, so both are checked before the bar is read.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    // A tab is no QObject, so Qt cannot find this interface through an object; it is known by the
    // id that child() registers.
    QObject *object() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_bar->currentIndex() == m_index;
        state.focusable = true;
        state.selectable = true;
        state.selected = current;
        state.focused = current && m_bar->hasFocus();
        state.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // tabRect() is in the bar's coordinates, but accessibility clients expect screen
        // coordinates.
        return {m_bar->mapToGlobal(tab.topLeft()), tab.size()};
    }

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? caption_as_read(m_bar->tabText(m_index)) : name;
        }
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }

    void setText(QAccessible::Text, const QString &) override {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (isValid() && action == pressAction())
            m_bar->setCurrentIndex(m_index);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int index() const { return m_index; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

class TabBarInterface : public QAccessibleWidget
{
public:
    explicit TabBarInterface(QTabBar *bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }

    // Registering handed the tab interfaces to Qt, which knows them by id only. They have no
    // object whose end would remove them, so they are deleted here with their bar.
    ~TabBarInterface() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar *bar() const { return static_cast<QTabBar *>(object()); }

    int childCount() const override { return bar()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // An id of 0 means that the index has not been asked for yet, as Qt gives out no such id.
        if (const QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto *tab = new TabInterface(bar(), index);
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // parent() returns the interface Qt keeps for the bar, so comparing pointers tells this
        // bar's tabs from another's. The cast relies on both the role and the parent matching.
        if (child && child->role() == QAccessible::PageTab && child->parent() == this)
            return static_cast<const TabInterface *>(child)->index();
        return -1;
    }

    QAccessibleInterface *focusChild() const override
    {
        // An empty bar has the current index -1, for which child() returns nullptr.
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

    QAccessible::State state() const override
    {
        // The bar holds the focus through its current tab, which says so.
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The bar reads as the tab in front, as Qt's own does.
        if (kind == QAccessible::Name && bar()->currentIndex() >= 0)
            return child(bar()->currentIndex())->text(kind);
        return QAccessibleWidget::text(kind);
    }

private:
    // Tab index to registered id, filled by child(), which is const; hence mutable. Entries stay
    // until the bar's interface goes, even when tabs are removed.
    mutable QHash<int, QAccessible::Id> m_tabs;
};

// The tab view hands its focus on to its bar (its focus proxy), where the current tab says so;
// Qt's own interface would have the view claim it as well.
class TabViewInterface : public QAccessibleWidget
{
public:
    explicit TabViewInterface(QWidget *view)
        : QAccessibleWidget(view, QAccessible::Client)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

QAccessibleInterface *tab_factory(const QString &class_name, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (class_name == u"QTabBar")
        return new TabBarInterface(static_cast<QTabBar *>(object));
    if (class_name == u"QTabWidget")
        return new TabViewInterface(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

namespace accessible_tabs {

void install()
{
    QAccessible::installFactory(tab_factory);
}

} // namespace accessible_tabs

#include "file_list/gui/sortable_file_list.h"

#include "common/paths.h"
#include "common/prompter.h"
#include "file_list/folder_scan.h"
#include "look/busy_cursor.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

// Files and folders dropped from the desktop's file manager.

namespace {

// QAbstractScrollArea::event() swallows drag events that reach the scroll area itself instead of
// passing them to dragEnterEvent() and the others, so they are caught before it sees them.
class DropForwarder : public QObject
{
public:
    explicit DropForwarder(SortableFileList *list) : QObject(list), m_list(list) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only drag events reach the list: the filter also sees the events sent while the list
        // is being destroyed, when it is no longer a SortableFileList.
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return m_list->_handle_drop_event(event);
        default:
            return false;
        }
    }

private:
    SortableFileList *m_list;
};

// Takes a drag as a copy (or, failing that, a link). Never as a move: the file manager would
// then delete the files it believes were moved into the list.
bool accept_without_moving(QDropEvent *event)
{
    const Qt::DropActions possible = event->possibleActions();
    if (!SortableFileList::accepts_drop(event->mimeData()) || !(possible & (Qt::CopyAction | Qt::LinkAction))) {
        event->ignore();
        return false;
    }
    event->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

// The local paths a drop carries, in payload order, and the names it carries that the program
// cannot hold exactly, as said to the user; other links are left out.
QStringList local_paths(const QMimeData *mime, QStringList *unheld = nullptr)
{
    QStringList found;
    if (!mime || !mime->hasUrls())
        return found;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        QString shown;
        if (const std::optional<QString> path = paths::local_file(url, &shown))
            found.append(*path);
        else if (unheld && !shown.isEmpty())
            unheld->append(paths::unheld_name_message(shown));
    }
    return found;
}

void say(const diagnostics::Sink &sink, const QString &line)
{
    if (sink)
        sink(line);
    else
        diagnostics::print_line(line);
}

} // namespace

void SortableFileList::_register_drop_targets()
{
    // The scroll area passes the flag on to its viewport, where the rows are drawn; drags over
    // a row reach the viewport too. Drags over the frame and the scroll bars reach the list
    // itself: the bars take no drops, so Qt hands those drags on to their first parent that does.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    installEventFilter(new DropForwarder(this));
}

bool SortableFileList::accepts_drop(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

QStringList SortableFileList::dropped_paths(const QMimeData *mime)
{
    return local_paths(mime);
}

bool SortableFileList::_handle_drop_event(QEvent *event)
{
    if (m_locked) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
        }
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        set_drop_hover(accept_without_moving(static_cast<QDropEvent *>(event)));
        return true;
    case QEvent::DragLeave:
        set_drop_hover(false);
        return true;
    case QEvent::Drop: {
        set_drop_hover(false);
        auto *drop = static_cast<QDropEvent *>(event);
        if (!accept_without_moving(drop))
            return true;
        // The payload may only be readable while the event lasts: take the paths now.
        QStringList unheld;
        const QStringList paths = local_paths(drop->mimeData(), &unheld);
        for (const QString &line : std::as_const(unheld))
            say(m_diagnostic_sink, line);
        add_paths(paths);
        return true;
    }
    default:
        return false;
    }
}

void SortableFileList::add_paths(const QStringList &paths)
{
    m_queued_drops.push_back(paths);
    QMetaObject::invokeMethod(this, &SortableFileList::_add_queued_drops, Qt::QueuedConnection);
}

void SortableFileList::set_locked(bool locked)
{
    m_locked = locked;
    if (locked) {
        _on_drag_stop();
        viewport()->unsetCursor();
    } else if (!m_queued_drops.empty()) {
        QMetaObject::invokeMethod(this, &SortableFileList::_add_queued_drops, Qt::QueuedConnection);
    }
}

void SortableFileList::_add_queued_drops()
{
    // A drop that arrives while the folder question of an earlier one waits is added after it;
    // one taken just before a run began waits for its end.
    if (m_adding_drops || m_locked)
        return;
    m_adding_drops = true;
    while (!m_queued_drops.empty()) {
        const QStringList paths = std::move(m_queued_drops.front());
        m_queued_drops.pop_front();
        _add_dropped_paths(paths);
    }
    m_adding_drops = false;
}

void SortableFileList::_on_drop(const QMimeData *mime)
{
    QStringList unheld;
    const QStringList dropped = local_paths(mime, &unheld);
    for (const QString &line : std::as_const(unheld))
        say(m_diagnostic_sink, line);
    _add_dropped_paths(dropped);
}

void SortableFileList::_add_dropped_paths(const QStringList &paths)
{
    QString error;
    try {
        for (const QString &path : paths)
            add_path(path);
        return;
    } catch (const std::exception &failure) {
        error = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        error = u"unknown error"_s;
    }
    say(m_diagnostic_sink, u"Drop error: "_s + error);
}

void SortableFileList::add_path(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        add_file(path);
        return;
    }
    FolderDropMode mode = FolderDropMode::FolderOnly;
    if (_folder_has_subfolders(path)) {
        const std::optional<FolderDropMode> answer = _ask_folder_drop_mode(path);
        if (!answer)
            return;
        mode = *answer;
    }
    // No filter for the scan: add_file tests each path itself, and testing twice would cost a
    // second look at every file.
    // A big tree takes a moment and the window cannot repaint meanwhile: say so with the cursor.
    const BusyCursor busy;
    folder_scan::FolderFiles files(path, mode);
    // Each file remembers the folder it came from, under which a conversion into an output
    // folder rebuilds its tree.
    while (const std::optional<QString> file = files.next())
        m_model->add_file(*file, path);
    // Names the list cannot hold are said where the list would have taken them.
    for (const folder_scan::RefusedName &name : files.take_refused_names()) {
        if (name.folder || m_model->takes_name(name.path))
            say(m_diagnostic_sink, paths::unheld_name_message(name.path));
    }
}

bool SortableFileList::_folder_has_subfolders(const QString &folder_path)
{
    return folder_scan::_folder_has_subfolders(folder_path);
}

std::optional<FolderDropMode> SortableFileList::_ask_folder_drop_mode(const QString &folder_path)
{
    if (!m_prompter)
        return std::nullopt;
    return m_prompter->ask_folder_mode(folder_path);
}

void SortableFileList::dragEnterEvent(QDragEnterEvent *event) { _handle_drop_event(event); }

void SortableFileList::dragLeaveEvent(QDragLeaveEvent *event) { _handle_drop_event(event); }

void SortableFileList::dragMoveEvent(QDragMoveEvent *event) { _handle_drop_event(event); }

void SortableFileList::dropEvent(QDropEvent *event) { _handle_drop_event(event); }

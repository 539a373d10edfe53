/*
 * Works out from a request's mode and pattern which file dates it needs, reads them in one batch,
 * and gives the request a lookup by file index.
 */
#include "renaming/request_dates.h"

#include "renaming/pattern_fields.h"
#include "renaming/rename_mode.h"

#include <memory>

namespace request_dates {

Needed needed(const RenameRequest &request)
{
    if (request.mode != rename_mode::ORDERED_RENAMING)
        return Needed::None;
    const std::shared_ptr<const pattern_fields::Pattern> pattern = pattern_fields::Pattern::parse(request.value);
    if (!pattern || !pattern->uses_dates())
        return Needed::None;
    return pattern->uses(pattern_fields::Pattern::Field::Taken) ? Needed::Taken : Needed::Modified;
}

void read_ahead(RenameRequest &request, const std::atomic<bool> *stop)
{
    const Needed dates = needed(request);
    if (dates == Needed::None || request.files.isEmpty())
        return;
    auto read = std::make_shared<const QList<photo_dates::FileDates>>(
        photo_dates::read_all(request.files, dates == Needed::Taken, stop));
    // The lambda shares ownership of the list, so the dates live as long as the request or a copy
    // of it; an index outside the list gives nullopt.
    request.dates = [read](qsizetype index) -> std::optional<photo_dates::FileDates> {
        if (index < 0 || index >= read->size())
            return std::nullopt;
        return read->at(index);
    };
}

} // namespace request_dates

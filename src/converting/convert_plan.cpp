/*
 * Works out file names against the disk as it would look partway through a run. Between calls, one
 * set holds the names already promised to new images and another the sources that would be gone by
 * then. plan() first settles the cases that give no new image, then tries numbered names until
 * is_free() accepts one, and records its choice in both sets. A planner therefore serves a single
 * pass over one list.
 */
#include "converting/convert_plan.h"

#include "common/paths.h"
#include "converting/formats.h"
#include "converting/image_conversion.h"
#include "converting/image_decoding.h"
#include "converting/output_file.h"
#include "converting/output_folder.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

ConversionPlanner::ConversionPlanner(const QString &target_extension, bool keep_old, const QString &output_folder)
    : m_target(target_extension.toLower())
    , m_keep_old(keep_old)
    , m_output_folder(output_folder)
{
}

bool ConversionPlanner::is_free(const QString &path) const
{
    // Claimed is asked before freed: a source's old name can be taken again by a later file, and
    // is then in both sets.
    if (m_claimed.contains(path))
        return false;
    if (m_freed.contains(path))
        return true;
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing looks absent; isSymLink() keeps
    // its name taken.
    return !info.exists() && !info.isSymLink();
}

ConversionPlanner::Planned ConversionPlanner::plan(const QString &source_path, const QString &base)
{
    const std::optional<ImageFormat> format = formats::for_target_extension(m_target);
    if (!format)
        return {QString(), u"%1 is not a target format"_s.arg(m_target)};
    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly))
        return {QString(), source.errorString()};
    const QString stem = paths::split_extension(paths::base_name(source_path)).stem;
    const QString wanted =
        paths::join(output_folder::for_source(source_path, m_output_folder, base), stem + QLatin1Char('.') + m_target);
    const std::optional<ImageFormat> content = image_decoding::content_format(source);
    if (output_file::same_file(source_path, wanted)) {
        if (!content)
            return {QString(), image_decoding::unrecognised_content(source_path)};
        if (*content != *format)
            return {QString(), u"is a %1 image with a .%2 name, left as it is"_s.arg(formats::traits(*content).name, m_target)};
        return {QString(), u"already in the %1 format, left as it is"_s.arg(formats::traits(*format).target_name), true};
    }
    if (source.size() == 0)
        return {QString(), u"the file is empty"_s};
    if (!content)
        return {QString(), image_decoding::unrecognised_content(source_path)};
    // The run gives up on a name only after a bound far beyond any folder; so does the plan.
    for (int number = 0; number < 100000; ++number) {
        const QString candidate = output_file::numbered_path(wanted, number);
        if (!is_free(candidate))
            continue;
        m_claimed.insert(candidate);
        // Without keeping sources, a planned source gives up its name at once, even one that was
        // itself claimed, so that later files may take it.
        if (!m_keep_old) {
            m_freed.insert(source_path);
            m_claimed.remove(source_path);
        }
        return {candidate, QString()};
    }
    return {QString(), u"no free file name next to %1"_s.arg(wanted)};
}

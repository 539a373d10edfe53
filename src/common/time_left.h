#pragma once

#include <QString>

// "about 0:35 left" for a run that has done done of total files in elapsed_ms, or an empty
// string while there is too little to go by (the first second, nothing done, all done).
QString time_left_text(qint64 elapsed_ms, int done, int total);

#include "scanlib/acquire/batch_file_ctrl.h"

void CBatchFileCtrl::BatchListClear() { m_entries.clear(); }

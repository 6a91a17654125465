#include "Batch.h"

#include "Store.h"

namespace collab::store {

// What a batch changes is not told apart (a bulk load, a rollback): the
// store's kept books are dropped at both ends, and none is kept inside (a
// backend gives no version there).
Batch::Batch(Store &store) : store_(store)
{
    store_.books_.forgetAll();
    store_.backend_->beginBatch();
}

Batch::~Batch()
{
    if (open_)
        end(false);
}

void Batch::end(bool commit)
{
    open_ = false;
    store_.books_.forgetAll();
    store_.backend_->endBatch(commit);
}

void Batch::commit()
{
    end(true);
}

} // namespace collab::store

#include "Store.h"

#include <stdexcept>

namespace collab::store {

Store::Store(std::unique_ptr<Backend> backend) : backend_(std::move(backend))
{
    if (!backend_)
        throw std::invalid_argument("a store needs a backend");
}

Store::~Store() = default;

} // namespace collab::store

/*
 * Keeps one count of held bytes under a mutex: acquire adds to it, sleeping while the sum would
 * pass the size, and a lease's release subtracts and wakes the sleepers. A lease keeps a plain
 * pointer, so the budget must outlive it.
 */
#include "common/memory_budget.h"

#include <utility>

MemoryBudget::MemoryBudget(qint64 bytes)
    : m_size(qMax<qint64>(1, bytes))
{
}

MemoryBudget::Lease::Lease(Lease &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

MemoryBudget::Lease &MemoryBudget::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void MemoryBudget::Lease::release()
{
    if (m_budget)
        m_budget->give_back(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

MemoryBudget::Lease MemoryBudget::acquire(qint64 bytes)
{
    // Capped at the whole size, or the wait could never end: of 100, a request for 250 counts as
    // 100 and passes once m_used is 0.
    bytes = qBound<qint64>(0, bytes, m_size);
    std::unique_lock lock(m_mutex);
    if (m_used + bytes > m_size) {
        ++m_waits;
        m_room.wait(lock, [&] { return m_used + bytes <= m_size; });
    }
    m_used += bytes;
    m_peak = qMax(m_peak, m_used);
    return Lease(this, bytes);
}

qint64 MemoryBudget::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

int MemoryBudget::waits() const
{
    std::lock_guard lock(m_mutex);
    return m_waits;
}

void MemoryBudget::give_back(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    // Wakes every waiter, as the room may suit several, or only a smaller request.
    m_room.notify_all();
}

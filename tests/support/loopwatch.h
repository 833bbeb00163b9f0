#pragma once
// LoopWatch: the longest the event loop went without running a 5 ms timer, from its creation
// up to now. Include as "support/loopwatch.h".
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace pelorin {

class LoopWatch {
public:
    LoopWatch()
    {
        m_clock.start();
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_tick.start();
    }
    qint64 worstGap() const { return std::max(m_worst, m_clock.elapsed() - m_last); }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0, m_worst = 0;
};

}  // namespace pelorin

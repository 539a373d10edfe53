#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right, each at the width it asks for, and starts a new line under
// the first where the next item would not fit whole: a row of options that wraps under itself in
// a narrow window instead of cutting captions or widening the window.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 10);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As wide as the widest item, and as tall as the lines at the width last laid out, so that
    // a window never gets lower than the wrapped lines need.
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect, or only measures when apply is false; gives the height taken.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_laid_out_width = -1;
};

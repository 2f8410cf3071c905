#pragma once

#include "threebandview.h"

#include <memory>

class Ui_HusharaView;

// The room-noise reducer's editor: the three-band view with a Sample button
// that makes the effect learn a new noise model from the audio that follows.
class HusharaView : public ThreeBandView
{
    Q_OBJECT

public:
    explicit HusharaView(QWidget* parent = nullptr);
    ~HusharaView() override;

    void synchronizeUIWithParameterValues() override;

protected:
    // An imported preset drops the learnt model and switches the effect on,
    // as a press on Sample does, before the file's model is installed.
    void presetValuesApplied() override;

private Q_SLOTS:
    void samplePressed();

private:
    std::unique_ptr<Ui_HusharaView> m_ui;
};

#pragma once

#include "threebandview.h"

#include <memory>

class Ui_ReverixViewAI;

// The neural echo remover's editor: the three-band view with two check boxes
// for the effect's high-band options. The options live in the effect alone:
// no undo, no settings, no presets.
class ReverixViewAI : public ThreeBandView
{
    Q_OBJECT

public:
    explicit ReverixViewAI(QWidget* parent = nullptr);
    ~ReverixViewAI() override;

    void synchronizeUIWithParameterValues() override;

private Q_SLOTS:
    // Connected by name by the form.
    void on_checkEnableHighs_stateChanged(int state);
    void on_checkHighMixType2_stateChanged(int state);

private:
    std::unique_ptr<Ui_ReverixViewAI> m_ui;
};

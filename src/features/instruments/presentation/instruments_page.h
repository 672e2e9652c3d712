// The instruments page: edits the default ensemble (which instruments play, how loud, where
// they stand, how they play) and its named profiles on a draft that playback follows live,
// auditions each instrument alone, and closes with the edited settings.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/collaborators/playback_port.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/trad_set.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
template <class T>
class AppDropdownButton;
}

namespace reelvane::instruments {

class EnsemblePositionView;
class InstrumentCard;

/// Opens the instruments page for `set` in an editor sheet that only its own buttons close
/// (Escape discards, Return saves). Completes with the settings "保存退出" returned, or none;
/// the live instrumentation draft is cleared before the caller sees the result.
QFuture<std::optional<set_builder::TradSet>> editInstruments(QWidget* context,
                                                             state::AppState& state,
                                                             const set_builder::TradSet& set);

class InstrumentsPage : public QWidget {
    Q_OBJECT

public:
    /// The profile selector's values of the two factory profiles.
    static constexpr QStringView kFactoryDefault = u"__factory_default__";
    static constexpr QStringView kFactoryRich = u"__factory_rich__";
    /// The cards' programs, in order; the accompaniment is written in this order too.
    static constexpr std::array<int, 6> kCardPrograms{78, 0, 24, 110, 21, -1};

    /// Called once with the result of "保存退出", or none for "放弃修改".
    using Close = std::function<void(std::optional<set_builder::TradSet> result)>;

    InstrumentsPage(state::AppState& state, const set_builder::TradSet& set, Close close,
                    QWidget* parent = nullptr);
    ~InstrumentsPage() override;

    // The page state.
    const set_builder::TradSet& draft() const { return draft_; }
    const std::vector<set_builder::AccompanimentProfile>& profiles() const { return profiles_; }
    const std::optional<QString>& selectedProfileId() const { return selectedProfileId_; }
    const std::optional<QString>& initialProfileId() const { return initialProfileId_; }
    const QSet<QString>& touchedProfileIds() const { return touchedProfileIds_; }
    bool dirty() const { return dirty_; }
    std::optional<int> expandedProgram() const { return expandedProgram_; }
    std::optional<int> soloProgram() const { return soloProgram_; }
    bool hasEnabledInstrument() const;
    bool canSave() const;

    // The operations behind the controls.
    /// The one edit path: the draft becomes `draft`, dirty, shown and handed to playback.
    void update(const set_builder::TradSet& draft);
    void setInstrumentEnabled(int program, bool checked);
    void setVolume(int program, double value);
    void setPan(int program, const QString& pan);
    void toggleExpanded(int program);
    void selectProfile(const std::optional<QString>& value);
    /// Asks for a new name of the selected user profile.
    void renameProfile();
    /// Asks to delete the selected user profile; a confirmed deletion is committed at once.
    void deleteProfile();
    void saveAndExit();
    void discard();
    /// Starts an audition of `program`, or stops the running one of this card.
    void toggleSolo(int program);
    /// Whether the card of `program` shows stop.
    bool soloShowsStop(int program) const;
    /// The next free "新方案-n".
    QString nextProfileName() const;

    /// Scrolls the list so that the card of `program` (with its options) is in view.
    void scrollToCard(int program);
    InstrumentCard* card(int program) const;
    EnsemblePositionView* positionView() const { return positionView_; }

    /// As tall as an editor sheet: the window's height in landscape, 97 % of it in portrait,
    /// however tall the list (it scrolls above the actions).
    QSize sizeHint() const override;
    /// The sheet sizes the page by its size hint, never by the wrapping of its texts.
    bool hasHeightForWidth() const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void applyTexts();
    /// Shows the page state.
    void rebuild();
    void refreshProfileSelector();
    void refreshSoloButtons();
    void showNotice(const QString& text);
    const set_builder::AccompanimentProfile* selectedUserProfile() const;
    set_builder::TradSet factoryDraft(const set_builder::TradSet& factory) const;
    void onRichnessChanged(int program, set_builder::AccompanimentRichness richness);
    /// Prepares the audition tune of `program` (on a worker the first time) and plays it.
    void startSolo(int program);
    void playSolo(int program, const library::Tune& tune);

    state::AppState& state_;
    QPointer<state::AppState> stateGuard_;
    Close close_;
    bool closed_ = false;

    set_builder::TradSet draft_;
    std::vector<set_builder::AccompanimentProfile> profiles_;
    std::optional<QString> selectedProfileId_;
    std::optional<QString> initialProfileId_;
    QSet<QString> touchedProfileIds_;
    bool dirty_ = false;
    std::optional<int> expandedProgram_;
    std::optional<int> soloProgram_;
    std::optional<library::Tune> kerryPolkaTune_;
    std::optional<library::Tune> supportJigTune_;
    bool supportJigMissing_ = false;
    state::PlaybackPort::ListenerId playbackListener_ = 0;

    /// The window whose height the page takes, watched for its resizes.
    QPointer<QWidget> host_;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    widgets::AppDropdownButton<QString>* selector_ = nullptr;
    /// The texts and ids the selector was last given.
    QStringList selectorEntries_;
    QPushButton* rename_ = nullptr;
    QPushButton* delete_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    EnsemblePositionView* positionView_ = nullptr;
    std::vector<InstrumentCard*> cards_;
    QLabel* validation_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* discard_ = nullptr;
};

}  // namespace reelvane::instruments

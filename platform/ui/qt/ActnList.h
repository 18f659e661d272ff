#pragma once
// Actions: named commands with a caption, a check mark, an enabled state and an image, shared by
// the menu items, tool buttons and buttons bound to them. OnUpdate refreshes an action's state
// (the Qt backend runs UpdateActions while the application is idle); OnExecute carries it out.

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Components.h"
#include "platform/ui/qt/ImgList.h"

namespace plat {

class TActionList;
class TActionClientLink;

class TBasicAction : public TComponent {
public:
    explicit TBasicAction(TComponent* owner);
    ~TBasicAction() override;

    // The list's OnExecute first; unless it handled the action, OnExecute. False when nothing
    // ran.
    virtual bool Execute();
    // The list's OnUpdate first; unless it handled the action, OnUpdate. False when nothing ran.
    virtual bool Update();
    // The client that executes the action now (the clicked menu item or button).
    TComponent* ActionComponent() const { return FActionComponent; }
    void SetActionComponent(TComponent* component) { FActionComponent = component; }

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

protected:
    friend class TActionClientLink;
    // Tells every bound client to take the action's properties again.
    void Changed();
    void RegisterLink(TActionClientLink* link);
    void UnregisterLink(TActionClientLink* link);

private:
    std::vector<TActionClientLink*> FLinks;
    TComponent* FActionComponent = nullptr;
};

class TContainedAction : public TBasicAction {
public:
    explicit TContainedAction(TComponent* owner) : TBasicAction(owner) {}
    ~TContainedAction() override;
    TActionList* ActionList() const { return FActionList; }
    void SetActionList(TActionList* list);
    const String& Category() const { return FCategory; }
    void SetCategory(const String& value) { FCategory = value; }
    Integer Index() const;
    bool Execute() override;
    bool Update() override;

private:
    friend class TActionList;
    TActionList* FActionList = nullptr;
    String FCategory;
};

class TCustomAction : public TContainedAction {
public:
    explicit TCustomAction(TComponent* owner) : TContainedAction(owner) {}

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value);
    // Checking an action of a GroupIndex above 0 unchecks the others of its list in that group.
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer value);
    const String& Hint() const { return FHint; }
    void SetHint(const String& value);
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer value);
    // Executing toggles Checked first.
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }
    Word ShortCut() const { return FShortCut; }
    void SetShortCut(Word value);
    // A disabled action does not execute.
    bool Execute() override;

private:
    String FCaption;
    String FHint;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    bool FAutoCheck = false;
    Integer FImageIndex = -1;
    Integer FGroupIndex = 0;
    Word FShortCut = 0;
};

class TAction : public TCustomAction {
public:
    using TCustomAction::TCustomAction;
};

using TActionEvent = std::function<void(TBasicAction* Action, bool& Handled)>;
enum class TActionListState { asNormal, asSuspended, asSuspendedEnabled };

class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner);
    ~TActionList() override;

    Integer ActionCount() const { return static_cast<Integer>(FActions.size()); }
    TContainedAction* Actions(Integer index) const;
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* images);
    TActionListState State() const { return FState; }
    void SetState(TActionListState value) { FState = value; }
    // Runs OnUpdate of every action.
    void UpdateAll();

    TActionEvent OnExecute;
    TActionEvent OnUpdate;

    // The lists alive now.
    static const std::vector<TActionList*>& Lists();

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TContainedAction;
    std::vector<TContainedAction*> FActions;
    TCustomImageList* FImages = nullptr;
    TActionListState FState = TActionListState::asNormal;
};

// Runs OnUpdate of the actions of every action list (while the application is idle).
void UpdateActions();

// The link of one client (menu item, tool button, button) to its action: it follows the
// action's changes through the callbacks the client sets, and forgets the action when the
// action is freed.
class TActionClientLink {
public:
    explicit TActionClientLink(TComponent* client) : FClient(client) {}
    ~TActionClientLink();
    TActionClientLink(const TActionClientLink&) = delete;
    TActionClientLink& operator=(const TActionClientLink&) = delete;

    TBasicAction* Action() const { return FAction; }
    // Binds (or, with nil, unbinds) and copies the action's properties to the client at once.
    void SetAction(TBasicAction* action);
    // Executes the action on behalf of the client; false when there is none.
    bool Execute();
    void Update();
    // Copies the properties of a TCustomAction through the callbacks.
    void Refresh();

    std::function<void(const String&)> SetCaption;
    std::function<void(bool)> SetChecked;
    std::function<void(bool)> SetEnabled;
    std::function<void(bool)> SetVisible;
    std::function<void(Integer)> SetImageIndex;
    std::function<void(const String&)> SetHint;

private:
    friend class TBasicAction;
    TComponent* FClient;
    TBasicAction* FAction = nullptr;
};

} // namespace plat

// The GTK view of the dialog layer: the frame's menu bar, dialogs as GTK
// windows with one widget per control, message boxes and the file chooser.
// Widgets only show the records of dialog.cpp; what the user does with them
// goes back through the same DlgUser* calls that tests make. Runs on the
// window thread.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "dialog_view.h"
#include "ui_backend.h"

namespace qplat::detail {
namespace {

// The GTK side of one dialog, looked up by control id. The widget pointers are borrowed from the
// window's widget tree, except the "none" radios, which are held by a reference of their own until
// DialogGone.
struct DialogWidgets {
    GtkWidget* window = nullptr;
    // For a list this is the scrolled window around the tree view, so code that needs the view
    // itself takes the child of this widget.
    std::map<uint16_t, GtkWidget*> controls;
    std::map<uint16_t, GtkWidget*> noneRadio;  // hidden member of a radio run: "none checked"
    // Borrowed: Build gives up its own reference, so a store lives as long as the tree view that
    // shows it.
    std::map<uint16_t, GtkListStore*> lists;
    std::vector<GtkWidget*> hidden;  // the "none" radios, owned here
};

// Widget signals carry the dialog and control in one pointer.
gpointer Pack(Window dialog, uint16_t id) { return GUINT_TO_POINTER((dialog << 16) | id); }
// The reverse of Pack: dialog 3 with control 5 travels as 0x30005 and comes back as 3 and 5. A
// handle has to fit in 16 bits to survive the trip, since the pointer is read back as a 32-bit
// number.
Window DialogOf(gpointer data) { return GPOINTER_TO_UINT(data) >> 16; }
uint16_t IdOf(gpointer data) { return static_cast<uint16_t>(GPOINTER_TO_UINT(data) & 0xFFFF); }

// Turns a label with '~' before its access key into GTK's form with '_'. A real underscore is
// doubled so that GTK shows it and does not take it for a mark: "~Save_As" becomes "_Save__As".
// Null gives an empty string.
std::string Mnemonic(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '~')
            out += '_';
        else if (*p == '_')
            out += "__";
        else
            out += *p;
    }
    return out;
}

// Keeps the widgets in step with the records in both directions. The overrides copy a record into
// its widgets with updating_ raised, and the static signal handlers pass user actions on while it
// is zero. Without that counter each copy would come back as if the user had made it.
class GtkDialogView final : public DialogView {
public:
    // Puts a menu bar above what the frame already shows: the frame's single child is taken out,
    // packed below the bar in a vertical box, and the box becomes the new child. A frame without a
    // native window is left alone.
    void MenuBuilt(const MenuRec& menu) override {
        auto* window = static_cast<GtkWidget*>(Backend().NativeFrame(menu.frame));
        if (!window) return;
        GtkWidget* area = gtk_bin_get_child(GTK_BIN(window));
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* bar = gtk_menu_bar_new();
        if (area) {
            // Removing the area drops the window's reference to it, which may be the last one.
            // This extra reference keeps the area alive until the box holds it.
            g_object_ref(area);
            gtk_container_remove(GTK_CONTAINER(window), area);
        }
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        if (area) {
            // Expand and fill give the area all the height that the bar leaves.
            gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
            g_object_unref(area);
            g_signal_connect(area, "size-allocate", G_CALLBACK(OnAreaAllocate), nullptr);
            // Moving the window need not resize the area, so a configure event also sends out the
            // positions again. The area goes along as the handler's data.
            g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigure), area);
        }
        gtk_container_add(GTK_CONTAINER(window), box);
        auto& items = menus_[menu.frame];
        std::map<uint16_t, GtkWidget*> submenus;
        for (const MenuItemRec& item : menu.items) {
            // Parent 0 means the bar itself. Any other parent must come earlier in the list,
            // because its submenu is recorded when that item is built. An item whose parent is
            // unknown finds a null entry here and is skipped.
            GtkWidget* shell = item.entry.parent == 0 ? bar : submenus[item.entry.parent];
            if (!shell) continue;
            GtkWidget* w = item.entry.text ? gtk_menu_item_new_with_mnemonic(Mnemonic(item.entry.text).c_str())
                                           : gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
            // An item that opens a submenu gets no "activate" handler, so opening it is not taken
            // for a choice. Separators, which have no text, get none either.
            if (item.submenu) {
                GtkWidget* sub = gtk_menu_new();
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
                submenus[item.entry.id] = sub;
            } else if (item.entry.text) {
                g_signal_connect(w, "activate", G_CALLBACK(OnMenuItem), Pack(menu.frame, item.entry.id));
            }
            // Separators are not recorded, so they are neither reported nor reached by
            // MenuItemChanged.
            if (item.entry.text) {
                items[item.entry.id] = w;
                g_signal_connect(w, "size-allocate", G_CALLBACK(OnItemAllocate), GUINT_TO_POINTER(item.entry.id));
                // RootRect refuses unmapped widgets, so an allocation made before the menu opens
                // may report nothing. Mapping the item asks for the report again.
                g_signal_connect(w, "map", G_CALLBACK(OnItemMap), GUINT_TO_POINTER(item.entry.id));
            }
            gtk_widget_set_sensitive(w, item.enabled);
        }
        gtk_widget_show_all(box);
    }

    void MenuItemChanged(const MenuRec& menu, const MenuItemRec& item) override {
        auto m = menus_.find(menu.frame);
        if (m == menus_.end()) return;
        if (auto w = m->second.find(item.entry.id); w != m->second.end())
            gtk_widget_set_sensitive(w->second, item.enabled);
    }

    // Only the lookup table goes here. The menu widgets belong to the frame's window.
    void MenuGone(Window frame) override { menus_.erase(frame); }

    // Builds the window without showing it; DialogShown does that. Controls are created first and
    // filled from their records in a second pass, which goes through ControlChanged, the same path
    // as later changes.
    void DialogBuilt(DialogRec& d) override {
        DialogWidgets& w = dialogs_[d.window];
        w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w.window), d.title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
        gtk_window_set_modal(GTK_WINDOW(w.window), TRUE);
        if (GtkWidget* owner = TopOf(d.owner)) gtk_window_set_transient_for(GTK_WINDOW(w.window), GTK_WINDOW(owner));
        GtkWidget* fixed = gtk_fixed_new();
        // The dialog's rectangle is used as it is, in pixels, while the controls below are in
        // dialog units and are multiplied by kDialogUnitPixels.
        gtk_widget_set_size_request(fixed, d.rect.width, d.rect.height);
        gtk_container_add(GTK_CONTAINER(w.window), fixed);
        // Handlers on the window itself read only the dialog half, so the control id is 0.
        const gpointer self = Pack(d.window, 0);
        g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), self);
        g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), self);
        g_signal_connect(w.window, "key-release-event", G_CALLBACK(OnKey), self);
        g_signal_connect(w.window, "set-focus", G_CALLBACK(OnSetFocus), self);
        GSList* radioGroup = nullptr;
        for (ControlRec& c : d.controls) {
            // Any other kind of control ends a run of radios. In the order Radio A, Radio B, Text,
            // Radio C, the first two exclude each other and C starts a group of its own.
            if (c.entry.kind != ControlKind::Radio) radioGroup = nullptr;
            GtkWidget* widget = Build(d, c, &radioGroup, w);
            if (!widget) continue;
            gtk_widget_set_size_request(widget, c.entry.width * kDialogUnitPixels, c.entry.height * kDialogUnitPixels);
            gtk_fixed_put(GTK_FIXED(fixed), widget, c.entry.x * kDialogUnitPixels, c.entry.y * kDialogUnitPixels);
            w.controls[c.entry.id] = widget;
        }
        // This waits until every widget exists, because setting one radio also changes the others
        // of its group.
        for (ControlRec& c : d.controls) ControlChanged(d, c);
    }

    void DialogShown(DialogRec& d) override {
        DialogWidgets* w = Find(d.window);
        if (!w) return;
        gtk_widget_show_all(w->window);
        for (auto& [id, none] : w->noneRadio) gtk_widget_hide(none);
        DialogMoved(d);
        gtk_window_present(GTK_WINDOW(w->window));
        // Comes last so that the record's choice of focus replaces the one GTK makes when it shows
        // a window.
        FocusChanged(d);
    }

    void DialogMoved(DialogRec& d) override {
        if (DialogWidgets* w = Find(d.window)) gtk_window_move(GTK_WINDOW(w->window), d.rect.x, d.rect.y);
    }

    // Takes the dialog out of the table before destroying its window. Signals sent during the
    // teardown then find no entry, and OnSetFocus returns early.
    void DialogGone(DialogRec& d) override {
        auto it = dialogs_.find(d.window);
        if (it == dialogs_.end()) return;
        GtkWidget* window = it->second.window;
        // A copy, since erasing the entry would take the list with it before the references are
        // released.
        const std::vector<GtkWidget*> hidden = it->second.hidden;
        dialogs_.erase(it);
        gtk_widget_destroy(window);
        // The "none" radios have no parent, so destroying the window does not release them.
        for (GtkWidget* none : hidden) g_object_unref(none);
    }

    // Copies one record into its widget. A dialog or control without a widget is passed over.
    void ControlChanged(DialogRec& d, const ControlRec& c) override {
        DialogWidgets* w = Find(d.window);
        if (!w) return;
        auto found = w->controls.find(c.entry.id);
        if (found == w->controls.end()) return;
        GtkWidget* widget = found->second;
        // A counter and not a flag, so that an update made inside another does not open the
        // handlers again when it ends.
        ++updating_;
        gtk_widget_set_sensitive(widget, c.enabled);
        switch (c.entry.kind) {
        case ControlKind::Check: gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), c.checked); break;
        case ControlKind::Radio:
            // GTK does not let the active radio of a group be switched off by itself. To show a
            // run with nothing checked, the hidden member is switched on, which puts this one out.
            if (c.checked)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
            else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)))
                if (auto none = w->noneRadio.find(c.entry.id); none != w->noneRadio.end())
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none->second), TRUE);
            break;
        case ControlKind::Spin: {
            GtkSpinButton* spin = GTK_SPIN_BUTTON(widget);
            // The range goes first because GTK clamps the value to it. With a fresh 0 to 1 range
            // and a record of 1 to 20 at 15, setting the value first would leave it at 1.
            gtk_spin_button_set_range(spin, c.low, c.high);
            gtk_spin_button_set_value(spin, c.value);
            break;
        }
        case ControlKind::HScroll: {
            GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(widget));
            // The largest value a scrollbar reaches is its upper bound less the page size. With a
            // page of 1, a record of 0 to 10 needs an upper bound of 11 to reach 10.
            gtk_adjustment_configure(adj, c.value, c.low, c.high + 1, 1, 8, 1);
            break;
        }
        case ControlKind::Entry:
            // GTK takes a limit of 0 as no limit, and cuts existing text that is longer than a new
            // one.
            gtk_entry_set_max_length(GTK_ENTRY(widget), static_cast<gint>(c.textLimit));
            // Setting the same text again would still move the cursor, which would disturb a user
            // who is typing.
            if (c.text != gtk_entry_get_text(GTK_ENTRY(widget))) gtk_entry_set_text(GTK_ENTRY(widget), c.text.c_str());
            break;
        case ControlKind::Text: gtk_label_set_text(GTK_LABEL(widget), c.text.c_str()); break;
        case ControlKind::Group: gtk_frame_set_label(GTK_FRAME(widget), c.text.c_str()); break;
        case ControlKind::Button:
        case ControlKind::DefaultButton: gtk_button_set_label(GTK_BUTTON(widget), c.text.c_str()); break;
        case ControlKind::List: SyncList(*w, c); break;
        // The picture is not kept in the widget. OnDrawBitmap fetches the current one at each
        // draw.
        case ControlKind::Bitmap: gtk_widget_queue_draw(widget); break;
        }
        --updating_;
    }

    void FocusChanged(DialogRec& d) override {
        DialogWidgets* w = Find(d.window);
        // A focus of 0 means that no control has been chosen, so GTK's own focus stays.
        if (!w || d.focus == 0) return;
        auto it = w->controls.find(d.focus);
        if (it == w->controls.end()) return;
        // Grabbing the focus raises "set-focus". The counter keeps OnSetFocus from reporting it as
        // the user's move.
        ++updating_;
        GtkWidget* target = it->second;
        // In a list it is the tree view that takes the keyboard, not the scroller around it.
        if (GTK_IS_SCROLLED_WINDOW(target)) target = gtk_bin_get_child(GTK_BIN(target));
        // Labels and drawing areas refuse the focus by default, and grabbing it would then do
        // nothing.
        gtk_widget_set_can_focus(target, TRUE);
        gtk_widget_grab_focus(target);
        --updating_;
    }

    // Runs a nested main loop until the box is answered, so other handlers can run before this
    // returns. A notice has Ok, a question Ok and Cancel, an error just Cancel.
    MsgResult MessageBox(const MessageBoxInfo& info) override {
        const GtkMessageType type = info.kind == MessageBoxKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
        const GtkButtonsType buttons = info.kind == MessageBoxKind::Notice     ? GTK_BUTTONS_OK
                                       : info.kind == MessageBoxKind::Question ? GTK_BUTTONS_OK_CANCEL
                                                                               : GTK_BUTTONS_NONE;
        GtkWidget* owner = TopOf(info.owner);
        // The text goes through "%s" so that a percent sign in it is shown and not read as a
        // format.
        GtkWidget* box = gtk_message_dialog_new(owner ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_MODAL, type, buttons,
                                                "%s", info.text.c_str());
        if (info.kind == MessageBoxKind::Error) gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", GTK_RESPONSE_CANCEL);
        gtk_window_set_title(GTK_WINDOW(box), info.title.c_str());
        // Enter takes Ok where there is one, else the error box's Cancel.
        gtk_dialog_set_default_response(GTK_DIALOG(box),
                                        info.kind == MessageBoxKind::Error ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
        const gint response = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        // Closing the box without a button gives another response code, which counts as Cancel
        // even for a notice that has just an Ok button.
        return response == GTK_RESPONSE_OK ? kMbOk : kMbCancel;
    }

    // Runs the chooser in a nested main loop. Returns true with the path in chosen, or false with
    // chosen untouched.
    bool FileOpen(Window owner, const FileOpenRequest& request, std::string* chosen) override {
        GtkWidget* parent = TopOf(owner);
        GtkWidget* chooser = gtk_file_chooser_dialog_new(request.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
                                                         GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                         request.okLabel.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER);
        // The filters keep pointers to these two locals. That holds because the chooser is
        // destroyed before the function returns.
        FilterData own{&request, request.typeText}, all{&request, kAllFilesType};
        for (FilterData* data : {&own, &all}) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, data->type.c_str());
            // The flag names what OnFilter needs; without it GTK need not fill in the display
            // name.
            gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, OnFilter, data, nullptr);
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        // A file to start from outranks a directory, since it brings its own folder along.
        if (!request.initialFile.empty())
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), request.initialFile.c_str());
        else if (!request.initialDirectory.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.initialDirectory.c_str());
        bool ok = false;
        if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            // GTK returns null when the choice has no local path. That counts as nothing chosen,
            // even though the user accepted.
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
                *chosen = name;
                g_free(name);
                ok = true;
            }
        }
        gtk_widget_destroy(chooser);
        return ok;
    }

private:
    struct FilterData {
        const FileOpenRequest* request;
        std::string type;
    };

    // The pointer leads into the table, so it holds until that dialog's entry is erased.
    DialogWidgets* Find(Window dialog) {
        auto it = dialogs_.find(dialog);
        return it == dialogs_.end() ? nullptr : &it->second;
    }

    // The toplevel of a dialog, or of a client window's frame.
    GtkWidget* TopOf(Window window) {
        // Dialogs are tried first. Any other nonzero handle is taken for a client window and led
        // to its frame's native window; 0 means no owner.
        if (DialogWidgets* w = Find(window)) return w->window;
        if (!window) return nullptr;
        return static_cast<GtkWidget*>(Backend().NativeFrame(UiPartnerOf(window)));
    }

    // Makes the widget for one control and connects its signals, leaving most of its state to
    // ControlChanged. radioGroup carries the group of the current run from one call to the next. A
    // kind that is not handled gives null, and DialogBuilt leaves it out.
    GtkWidget* Build(DialogRec& d, ControlRec& c, GSList** radioGroup, DialogWidgets& w) {
        const gpointer data = Pack(d.window, c.entry.id);
        const char* text = c.text.c_str();
        switch (c.entry.kind) {
        case ControlKind::Text: {
            GtkWidget* label = gtk_label_new(text);
            gtk_label_set_line_wrap(GTK_LABEL(label), (c.entry.style & kCtlWrap) != 0);
            // A wrapped text is as wide as its control, not as its longest line.
            if (c.entry.style & kCtlWrap) gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
            gtk_label_set_justify(GTK_LABEL(label),
                                  (c.entry.style & kCtlCentre) ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
            gtk_label_set_xalign(GTK_LABEL(label), (c.entry.style & kCtlCentre) ? 0.5f : 0.0f);
            const char* font = (c.entry.style & kCtlSerifItalic14) ? "Serif Italic 14"
                               : (c.entry.style & kCtlSansBold9)   ? "Sans Bold 9"
                                                                   : nullptr;
            // Without a font style the label keeps the theme's font. The attribute copies the
            // description and the list takes over the attribute, so the description and this
            // reference to the list are released here.
            if (font) {
                PangoAttrList* attrs = pango_attr_list_new();
                PangoFontDescription* desc = pango_font_description_from_string(font);
                pango_attr_list_insert(attrs, pango_attr_font_desc_new(desc));
                pango_font_description_free(desc);
                gtk_label_set_attributes(GTK_LABEL(label), attrs);
                pango_attr_list_unref(attrs);
            }
            return label;
        }
        case ControlKind::Group: return gtk_frame_new(text);
        case ControlKind::Check: {
            GtkWidget* b = gtk_check_button_new_with_label(text);
            g_signal_connect(b, "toggled", G_CALLBACK(OnToggled), data);
            return b;
        }
        case ControlKind::Radio: {
            // An empty group marks the first radio of a run, which gets a hidden companion before
            // it is made itself.
            if (!*radioGroup) {
                // The hidden member that is on when no radio of the run is.
                GtkWidget* none = gtk_radio_button_new(nullptr);
                *radioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(none));
                // The companion is not put in any container, so nothing else would take over its
                // floating reference. This one is given back in DialogGone.
                g_object_ref_sink(none);
                w.hidden.push_back(none);
            }
            GtkWidget* b = gtk_radio_button_new_with_label(*radioGroup, text);
            *radioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
            // w.hidden may hold companions of several runs, but just one of them is in this group.
            // It is stored under this control's id, where ControlChanged looks for it.
            for (GSList* m = *radioGroup; m; m = m->next)
                if (std::find(w.hidden.begin(), w.hidden.end(), GTK_WIDGET(m->data)) != w.hidden.end())
                    w.noneRadio[c.entry.id] = GTK_WIDGET(m->data);
            g_signal_connect(b, "toggled", G_CALLBACK(OnToggled), data);
            return b;
        }
        case ControlKind::HScroll: {
            // Placeholder bounds; ControlChanged puts in the record's range and position before
            // the dialog is shown.
            GtkAdjustment* adj = gtk_adjustment_new(0, 0, 1, 1, 8, 1);
            GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, adj);
            g_signal_connect(bar, "change-value", G_CALLBACK(OnScroll), data);
            return bar;
        }
        case ControlKind::Spin: {
            GtkWidget* spin = gtk_spin_button_new_with_range(0, 1, 1);
            gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
            // Narrow controls get a narrow number field, so the arrows fit.
            gtk_entry_set_width_chars(GTK_ENTRY(spin), c.entry.width < 50 ? 2 : 5);
            g_signal_connect(spin, "value-changed", G_CALLBACK(OnSpin), data);
            return spin;
        }
        case ControlKind::List: {
            GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
            GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
            // The view holds its own reference, so the one from creation is dropped and the store
            // goes with the view.
            g_object_unref(store);
            w.lists[c.entry.id] = store;
            gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
            gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(),
                                                        "text", 0, nullptr);
            // The signal comes from the view's selection object, not from the view.
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed", G_CALLBACK(OnSelect), data);
            GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
            gtk_container_add(GTK_CONTAINER(scroller), view);
            return scroller;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            GtkWidget* b = gtk_button_new_with_label(text);
            if (c.entry.kind == ControlKind::DefaultButton) {
                // GTK accepts a widget as the window's default only if this is set first.
                gtk_widget_set_can_default(b, TRUE);
                gtk_window_set_default(GTK_WINDOW(w.window), b);
            }
            g_signal_connect(b, "clicked", G_CALLBACK(OnClicked), data);
            return b;
        }
        case ControlKind::Entry: {
            GtkWidget* e = gtk_entry_new();
            gtk_editable_set_editable(GTK_EDITABLE(e), !(c.entry.style & kCtlReadOnly));
            g_signal_connect(e, "changed", G_CALLBACK(OnEntry), data);
            return e;
        }
        case ControlKind::Bitmap: {
            GtkWidget* area = gtk_drawing_area_new();
            g_signal_connect(area, "draw", G_CALLBACK(OnDrawBitmap), data);
            return area;
        }
        }
        return nullptr;
    }

    // Appends the rows the store does not have yet, then sets the selection. With 3 rows shown and
    // 5 items in the record, items 3 and 4 are added. Rows already there are not rewritten, so the
    // record must keep its earlier items as they were.
    void SyncList(DialogWidgets& w, const ControlRec& c) {
        GtkListStore* store = w.lists[c.entry.id];
        if (!store) return;
        const gint rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
        for (size_t i = static_cast<size_t>(rows); i < c.items.size(); ++i) {
            GtkTreeIter iter;
            gtk_list_store_append(store, &iter);
            gtk_list_store_set(store, &iter, 0, c.items[i].c_str(), -1);
        }
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(w.controls[c.entry.id]));
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        // A negative selection means that no row is chosen.
        if (c.selection < 0) {
            gtk_tree_selection_unselect_all(selection);
        } else {
            GtkTreePath* path = gtk_tree_path_new_from_indices(c.selection, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
    }

    static gboolean OnFilter(const GtkFileFilterInfo* info, gpointer data) {
        auto* f = static_cast<FilterData*>(data);
        // With no name or no filter function there is nothing to test, so the file is shown.
        if (!info->display_name || !f->request->filter) return TRUE;
        return f->request->filter(info->display_name, f->type) ? TRUE : FALSE;
    }

    // True while the view itself is writing to widgets; the handlers then take a signal for an
    // echo of that write.
    static bool Quiet() { return gView->updating_ > 0; }

    // Where a widget is on the desktop, for the report.
    static bool RootRect(GtkWidget* widget, GdkRectangle* r) {
        // A widget has no GDK window until it is realized, and one that is not mapped has no place
        // on the screen to report.
        GdkWindow* w = gtk_widget_get_window(widget);
        if (!w || !gtk_widget_get_mapped(widget)) return false;
        int x = 0, y = 0;
        gdk_window_get_origin(w, &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        // A widget without its own window gives its parent's, so its offset inside that is added:
        // an origin of 100,50 and an allocation at 10,20 give 110,70. For a widget with its own
        // window, the origin already is its place.
        if (!gtk_widget_get_has_window(widget)) {
            x += a.x;
            y += a.y;
        }
        *r = GdkRectangle{x, y, a.width, a.height};
        return true;
    }

    static void OnItemAllocate(GtkWidget* widget, GdkRectangle*, gpointer id) {
        // Reported once the item has its place on the screen.
        g_idle_add(
            [](gpointer data) -> gboolean {
                // The pair holds a reference to the widget, so the item may be destroyed before
                // the idle call comes. Both are released here, whether or not a report was made,
                // and the source removes itself after this one run.
                auto* pair = static_cast<std::pair<GtkWidget*, guint>*>(data);
                GdkRectangle r;
                if (RootRect(pair->first, &r))
                    UiReport("menuitem %u %d %d %d %d", pair->second, r.x, r.y, r.width, r.height);
                g_object_unref(pair->first);
                delete pair;
                return G_SOURCE_REMOVE;
            },
            new std::pair<GtkWidget*, guint>(GTK_WIDGET(g_object_ref(widget)), GPOINTER_TO_UINT(id)));
    }

    static void OnItemMap(GtkWidget* widget, gpointer id) { OnItemAllocate(widget, nullptr, id); }

    static gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer area) {
        OnAreaAllocate(static_cast<GtkWidget*>(area), nullptr, nullptr);
        // The action bar moved with the window.
        for (auto& [frame, items] : gView->menus_)
            for (auto& [id, item] : items)
                if (gtk_widget_get_mapped(item)) OnItemAllocate(item, nullptr, GUINT_TO_POINTER(id));
        // FALSE lets GTK go on with its own handling of the event.
        return FALSE;
    }

    static void OnAreaAllocate(GtkWidget* widget, GdkRectangle*, gpointer) {
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* widget = static_cast<GtkWidget*>(data);
                GdkRectangle r;
                // The size comes first here and the position second, the other way round from the
                // "menuitem" line.
                if (RootRect(widget, &r)) UiReport("client %d %d %d %d", r.width, r.height, r.x, r.y);
                g_object_unref(widget);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(widget));
    }

    // For menus the upper half of the pointer holds the frame, not a dialog.
    static void OnMenuItem(GtkMenuItem*, gpointer data) { UiMenuChoose(DialogOf(data), IdOf(data)); }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        Deliver(DialogOf(data), kUiClose, 0, 0);
        // TRUE keeps GTK from destroying the window. The close request goes to the dialog, and the
        // window stays until DialogGone.
        return TRUE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        const uint32_t scan = UiScanCodeOfKeycode(event->hardware_keycode);
        // Serves both press and release. A key the dialog layer takes is stopped here, so GTK does
        // not act on it as well; the others go on to the focused widget.
        return DlgUserKey(DialogOf(data), scan, event->type == GDK_KEY_RELEASE) ? TRUE : FALSE;
    }

    static void OnSetFocus(GtkWindow*, GtkWidget* widget, gpointer data) {
        if (Quiet()) return;
        DialogWidgets* w = gView->Find(DialogOf(data));
        if (!w) return;
        uint16_t id = 0;
        // The focus may land inside a control, as with the tree view in a list's scroller, so the
        // search climbs the parents until one is a known control. A null widget, when the focus is
        // cleared, finds nothing and is not reported.
        for (GtkWidget* p = widget; p && !id; p = gtk_widget_get_parent(p))
            for (auto& [cid, cw] : w->controls)
                if (cw == p) id = cid;
        if (id) DlgUserFocus(DialogOf(data), id);
    }

    static void OnToggled(GtkToggleButton* button, gpointer data) {
        if (Quiet()) return;
        const Window dialog = DialogOf(data);
        const uint16_t id = IdOf(data);
        const bool active = gtk_toggle_button_get_active(button);
        // A radio going out is the other half of a click on its neighbour.
        if (GTK_IS_RADIO_BUTTON(button) && !active) return;
        DlgUserClick(dialog, id);
        // The record decides; the widget shows it again.
        ++gView->updating_;
        // GTK has flipped the button before this signal arrives. If the click left a check box
        // unchecked in the record, this puts the tick out again, and the raised counter keeps that
        // change from coming back here.
        gtk_toggle_button_set_active(button, DlgChecked(dialog, id));
        --gView->updating_;
    }

    static void OnClicked(GtkButton*, gpointer data) {
        if (!Quiet()) DlgUserClick(DialogOf(data), IdOf(data));
    }

    static void OnSpin(GtkSpinButton* spin, gpointer data) {
        if (Quiet()) return;
        const int32_t old = DlgSpinValue(DialogOf(data), IdOf(data));
        const int32_t now = gtk_spin_button_get_value_as_int(spin);
        if (now == old) return;
        // GTK reports just the new value, so the kind of action is told from the distance. From 5,
        // a 6 is passed on as one step of +1, while 12 is passed on as the typed text "12".
        if (now == old + 1 || now == old - 1)
            DlgUserSpin(DialogOf(data), IdOf(data), now - old);
        else
            DlgUserType(DialogOf(data), IdOf(data), std::to_string(now));
    }

    // GTK asks here before it moves the slider. Arrow and page moves become one scroll call each;
    // any other move arrives as a wished value and is turned into single steps.
    static gboolean OnScroll(GtkRange* range, GtkScrollType type, gdouble value, gpointer data) {
        if (Quiet()) return TRUE;
        const Window dialog = DialogOf(data);
        const uint16_t id = IdOf(data);
        switch (type) {
        case GTK_SCROLL_STEP_BACKWARD:
        case GTK_SCROLL_STEP_LEFT: DlgUserScroll(dialog, id, kScrollLineLeft); break;
        case GTK_SCROLL_STEP_FORWARD:
        case GTK_SCROLL_STEP_RIGHT: DlgUserScroll(dialog, id, kScrollLineRight); break;
        case GTK_SCROLL_PAGE_BACKWARD:
        case GTK_SCROLL_PAGE_LEFT: DlgUserScroll(dialog, id, kScrollPageLeft); break;
        case GTK_SCROLL_PAGE_FORWARD:
        case GTK_SCROLL_PAGE_RIGHT: DlgUserScroll(dialog, id, kScrollPageRight); break;
        default: StepTowards(dialog, id, PlaceOf(range, value, DlgScrollPos(dialog, id))); break;
        }
        return TRUE;  // the position is the procedure's to set
    }

    // The whole position inside the range for the slider's new VALUE. A
    // wheel turn moves it by less than one place from POSITION; it still
    // makes one step.
    static int32_t PlaceOf(GtkRange* range, gdouble value, int32_t position) {
        GtkAdjustment* adj = gtk_range_get_adjustment(range);
        const gdouble last = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
        // GTK may offer a value beyond the ends, so it is brought into range first. The inner max
        // keeps the upper limit from falling below the lower one, which std::clamp does not allow.
        value = std::clamp(value, gtk_adjustment_get_lower(adj), std::max(last, gtk_adjustment_get_lower(adj)));
        const auto place = static_cast<int32_t>(std::lround(value));
        // From position 4, a value of 7.2 gives 7 and exactly 4.0 gives 4. A value of 4.3 rounds
        // back to 4 but still moves on to 5, and 3.8 goes to 3.
        if (place != position || value == position) return place;
        return value > position ? position + 1 : position - 1;
    }

    // GTK's slider has no arrows or page areas: a click in its trough, a drag
    // and a wheel turn put it at a place. The procedure takes them as the
    // arrow clicks that bring its position there, one whole step each, and
    // stops once a step gets no closer.
    static void StepTowards(Window dialog, uint16_t id, int32_t target) {
        int32_t position = DlgScrollPos(dialog, id);
        while (position != target) {
            DlgUserScroll(dialog, id, target > position ? kScrollLineRight : kScrollLineLeft);
            const int32_t now = DlgScrollPos(dialog, id);
            // The position is read again after each step, because the procedure decides how far it
            // moves. If it moves by 2 from 2 towards 5, it reaches 4 and then 6, which is no
            // closer, so the loop ends. A step that is refused ends it too, where it would
            // otherwise run forever.
            if (std::abs(target - now) >= std::abs(target - position)) break;
            position = now;
        }
    }

    static void OnSelect(GtkTreeSelection* selection, gpointer data) {
        if (Quiet()) return;
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        // Nothing selected means the row was unselected, which is not passed on.
        if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        const gint index = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        // GTK may send "changed" when the selection is still the same, so a row that the record
        // already has is not reported again.
        if (index != DlgListSelection(DialogOf(data), IdOf(data))) DlgUserSelect(DialogOf(data), IdOf(data), index);
    }

    static void OnEntry(GtkEditable* editable, gpointer data) {
        if (Quiet()) return;
        // Sends the whole text after each change, not the single keystroke.
        DlgUserType(DialogOf(data), IdOf(data), gtk_entry_get_text(GTK_ENTRY(editable)));
    }

    static gboolean OnDrawBitmap(GtkWidget* widget, cairo_t* cr, gpointer data) {
        const Bitmap picture = DlgBitmapPicture(DialogOf(data), IdOf(data));
        if (picture.width <= 0) return TRUE;  // no bitmap: nothing is drawn
        const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
        // Scaled to the widget's size at each draw, so the picture follows its control.
        const Bitmap shown = ScaleBitmap(picture, w, h);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shown.width, shown.height);
        unsigned char* pixels = cairo_image_surface_get_data(surface);
        // Cairo chooses the row length, which may be more than four bytes times the width, so rows
        // are stepped by it.
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                // The source has three bytes per pixel and no padding between rows: at width 10,
                // the pixel at x 2, y 1 starts at byte 36.
                const uint8_t* s = &shown.rgb[(static_cast<size_t>(y) * shown.width + x) * 3];
                // Cairo's RGB24 pixel is a 32-bit number in the machine's byte order with the top
                // byte unused, so it is put together as a number and copied whole. Red 255, green
                // 128, blue 0 gives 0x00FF8000.
                const uint32_t p = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
                std::memcpy(pixels + static_cast<size_t>(y) * stride + x * 4, &p, 4);
            }
        // Cairo has to be told that the pixels were written behind its back before it uses the
        // surface.
        cairo_surface_mark_dirty(surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
        return TRUE;
    }

    // Labelled menu items by frame and item id. The widgets are borrowed from the frame's window,
    // so MenuGone has to run before OnConfigure could meet items that no longer exist.
    std::map<Window, std::map<uint16_t, GtkWidget*>> menus_;
    std::map<Window, DialogWidgets> dialogs_;
    // How many updates from records to widgets are under way; each raise needs its matching
    // lowering, or the handlers stay silent.
    int updating_ = 0;

public:
    // GTK's callbacks are plain functions whose data pointer is taken up by the packed ids, so
    // they reach the view through this.
    static GtkDialogView* gView;
};

GtkDialogView* GtkDialogView::gView = nullptr;

}  // namespace

// Sets the pointer the signal handlers use before any widget can exist. There is one such pointer,
// so a further call would turn the handlers to the newer view.
DialogView* MakeGtkDialogView() {
    GtkDialogView::gView = new GtkDialogView();
    return GtkDialogView::gView;
}

}  // namespace qplat::detail

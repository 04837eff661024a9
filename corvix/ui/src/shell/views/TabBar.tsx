import { SessionActivityDot } from '../../features/terminal';
import { PlainPictureMark } from '../../features/desk';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../../i18n/LanguageProvider';
import { offeredShellTypes, shellTypeIcon, shellTypeLabelKey } from '../../model/shellTypes';
import type { ShellType, TabConfig, TabGroup } from '../../model/types';
import { DEVICE_GROUP_ID } from '../../features/workspace';
import { useWorkspace, workspaceStore } from '../../features/workspace';
import { askConfirm, setLayout, setSidebarCollapsed, useLayout } from '../store/layoutStore';
import {
  activateTab,
  closeOrDisconnectTab,
  deleteQuestion,
  isFileKind,
  isLive,
  isTerminalKind,
  newTabOfKind,
  splitTabPanes,
  startTab,
  tabIsLive,
} from '../store/tabActions';
import { Icon } from '../../components/Icon';
import { overlayHole } from '../../components/overlayHole';

const TAB_DRAG_TYPE = 'application/x-zembrik-tab';
const store = () => workspaceStore.getState();

type Menu =
  | { kind: 'tab'; tabId: string; x: number; y: number; moveOpen?: boolean }
  | { kind: 'group'; groupId: string; x: number; y: number; addOpen?: boolean }
  | { kind: 'quickAdd' }
  | { kind: 'groupAdd'; groupId: string }
  | { kind: 'recent' };

/** The sidebar: groups of tabs, their menus, drag and drop and the recently closed tabs. */
export function TabBar() {
  const { t } = useTranslation();
  const tabs = useWorkspace((state) => state.tabs);
  const groups = useWorkspace((state) => state.groups);
  const closedTabs = useWorkspace((state) => state.closedTabs);
  const defaultCollapsed = useWorkspace((state) => state.defaultGroupCollapsed);
  const collapsed = useLayout((state) => state.sidebarCollapsed);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [newGroupName, setNewGroupName] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ groupId: string; name: string } | null>(null);

  useEffect(() => {
    const closeMenus = () => setMenu(null);
    window.addEventListener('click', closeMenus);
    return () => window.removeEventListener('click', closeMenus);
  }, []);

  const userGroups = groups.filter((group) => group.id !== DEVICE_GROUP_ID);
  const recentGroup = groups.find((group) => group.id === DEVICE_GROUP_ID);
  const known = new Set(groups.map((group) => group.id));
  const inGroup = (groupId: string) => tabs.filter((tab) => tab.groupId === groupId);
  const ungrouped = tabs.filter((tab) => !tab.groupId || !known.has(tab.groupId));
  const anyCollapsed = defaultCollapsed || groups.some((group) => group.collapsed);

  const openMenu = (event: React.MouseEvent, next: Menu) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu(next);
  };

  const createGroup = () => {
    const name = (newGroupName ?? '').trim();
    setNewGroupName(null);
    if (name === '') return;
    store().addGroup(name);
    store().persist();
  };

  const saveRename = () => {
    if (!renaming) return;
    const name = renaming.name.trim();
    setRenaming(null);
    if (name === '') return;
    store().renameGroup(renaming.groupId, name);
    store().persist();
  };

  const kindList = (groupId?: string) => (
    <ul className="menu kind-list" {...overlayHole} onClick={(event) => event.stopPropagation()}>
      {offeredShellTypes.map((kind) => (
        <li key={kind}>
          <button
            type="button"
            data-kind={kind}
            onClick={() => {
              setMenu(null);
              const tab = newTabOfKind(kind, groupId);
              setLayout({ tabSettingsFor: tab.id });
            }}
          >
            <span className="icon"><Icon name={shellTypeIcon(kind)} /></span> {t(shellTypeLabelKey(kind))}
          </button>
        </li>
      ))}
    </ul>
  );

  const renderGroup = (group: TabGroup | null, members: TabConfig[]): ReactNode => {
    const id = group?.id;
    const isRecent = id === DEVICE_GROUP_ID;
    const folded = group ? group.collapsed : defaultCollapsed;
    const title = isRecent ? t('groups.recentConnections') : group ? group.name : t('groups.defaultName');
    const toggle = () => {
      store().toggleGroupCollapse(id);
      store().persist();
    };
    const drop = (event: React.DragEvent) => {
      const tabId = event.dataTransfer.getData(TAB_DRAG_TYPE);
      if (!tabId) return;
      event.preventDefault();
      store().updateTab(tabId, { groupId: id });
      store().persist();
    };
    return (
      <section
        key={id ?? '__default__'}
        className="tab-group"
        data-group-id={id ?? ''}
        onDragOver={(event) => {
          if (!folded && event.dataTransfer.types.includes(TAB_DRAG_TYPE)) event.preventDefault();
        }}
        onDrop={folded ? undefined : drop}
      >
        <div
          className="group-header"
          onContextMenu={
            group && !isRecent ? (event) => openMenu(event, { kind: 'group', groupId: group.id, x: event.clientX, y: event.clientY }) : undefined
          }
        >
          <button type="button" className="group-fold" title={t(folded ? 'groups.expand' : 'groups.collapse')} onClick={toggle}>
            <Icon name={folded ? 'caretRight' : 'caretDown'} />
          </button>
          {renaming && renaming.groupId === id ? (
            <InlineInput
              className="group-rename"
              value={renaming.name}
              onChange={(name) => setRenaming({ groupId: renaming.groupId, name })}
              onCommit={saveRename}
              onCancel={() => setRenaming(null)}
            />
          ) : (
            <span className="group-name" title={t('groups.dblClickToggle')} onDoubleClick={toggle}>
              {title}
            </span>
          )}
          <span className="group-count">{members.length}</span>
          {!isRecent && (
            <button
              type="button"
              className="group-add"
              title={t('groups.contextAddTab')}
              onClick={(event) => openMenu(event, { kind: 'groupAdd', groupId: id ?? '' })}
            >
              +
            </button>
          )}
          {menu?.kind === 'groupAdd' && menu.groupId === (id ?? '') && kindList(id)}
        </div>
        {!folded && (
          <ul className="group-tabs">
            {members.length === 0 && <li className="group-empty">{t('groups.emptyHint')}</li>}
            {members.map((tab) => (
              <TabItem key={tab.id} tab={tab} inRecent={isRecent} onMenu={(event) => openMenu(event, { kind: 'tab', tabId: tab.id, x: event.clientX, y: event.clientY })} />
            ))}
          </ul>
        )}
      </section>
    );
  };

  return (
    <nav className="tab-bar" aria-label={t('tabBar.header')}>
      <div className="tab-bar-header">
        <span className="tab-bar-title">{t('tabBar.header')}</span>
        <button type="button" data-action="new-group" title={t('groups.newGroup')} onClick={() => setNewGroupName('')}>
          <Icon name="newGroup" />
        </button>
        <button
          type="button"
          data-action="quick-add"
          title={t('tabBar.quickAddTooltip')}
          onClick={(event) => openMenu(event, { kind: 'quickAdd' })}
        >
          <Icon name="plus" />
        </button>
        <button
          type="button"
          data-action="fold-all"
          title={t(anyCollapsed ? 'tabBar.expandAll' : 'tabBar.collapseAll')}
          onClick={() => {
            store().setAllGroupsCollapsed(!anyCollapsed);
            store().persist();
          }}
        >
          <Icon name={anyCollapsed ? 'expandAll' : 'collapseAll'} />
        </button>
        <button
          type="button"
          data-action="collapse-sidebar"
          title={t(collapsed ? 'tabBar.pinSidebar' : 'tabBar.collapseSidebar')}
          onClick={() => setSidebarCollapsed(!collapsed)}
        >
          <Icon name={collapsed ? 'pin' : 'collapseSidebar'} />
        </button>
        {menu?.kind === 'quickAdd' && kindList()}
      </div>
      {newGroupName !== null && (
        <InlineInput
          className="new-group-input"
          value={newGroupName}
          placeholder={t('groups.newGroupPlaceholder')}
          onChange={setNewGroupName}
          onCommit={createGroup}
          onCancel={() => setNewGroupName(null)}
        />
      )}
      <div className="tab-bar-body">
        {userGroups.map((group) => renderGroup(group, inGroup(group.id)))}
        {renderGroup(null, ungrouped)}
        {recentGroup && renderGroup(recentGroup, inGroup(DEVICE_GROUP_ID))}
      </div>
      {closedTabs.length > 0 && (
        <div className="recently-closed">
          <button type="button" data-action="recently-closed" onClick={(event) => openMenu(event, { kind: 'recent' })}>
            {t('tabBar.recentlyClosed')} ({closedTabs.length})
          </button>
          {menu?.kind === 'recent' && (
            <ul className="menu" {...overlayHole} onClick={(event) => event.stopPropagation()}>
              {closedTabs.map((tab) => (
                <li key={tab.id}>
                  <button
                    type="button"
                    onClick={() => {
                      setMenu(null);
                      store().reopenClosedTab(tab.id);
                      setLayout({ home: false });
                    }}
                  >
                    <span className="icon">{tab.shellType && <Icon name={shellTypeIcon(tab.shellType)} />}</span> {tab.name}
                    <span className="menu-hint">{t('tabBar.reopen')}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {menu?.kind === 'tab' && (
        <TabMenu menu={menu} groups={userGroups} onClose={() => setMenu(null)} onMoveOpen={() => setMenu({ ...menu, moveOpen: true })} />
      )}
      {menu?.kind === 'group' && (
        <ul className="menu context-menu" {...overlayHole} style={{ left: menu.x, top: menu.y }} onClick={(event) => event.stopPropagation()}>
          <li>
            <button
              type="button"
              onClick={() => {
                setMenu(null);
                const group = groups.find((candidate) => candidate.id === menu.groupId);
                if (group) setRenaming({ groupId: group.id, name: group.name });
              }}
            >
              {t('groups.contextRename')}
            </button>
          </li>
          <li className="has-submenu">
            <button type="button" onClick={() => setMenu({ ...menu, addOpen: true })}>
              {t('groups.contextAddTab')} <Icon name="caretRight" />
            </button>
            {menu.addOpen && kindList(menu.groupId)}
          </li>
          <li>
            <button
              type="button"
              className="danger"
              onClick={() => {
                setMenu(null);
                store().removeGroup(menu.groupId);
                store().persist();
              }}
            >
              {t('groups.contextDelete')}
            </button>
          </li>
        </ul>
      )}
    </nav>
  );
}

/** A text field that ends once: Enter or leaving it commits, Escape cancels. */
function InlineInput(props: {
  className: string;
  value: string;
  placeholder?: string;
  onChange(value: string): void;
  onCommit(): void;
  onCancel(): void;
}) {
  const field = useRef<HTMLInputElement>(null);
  // Enter, then the blur of the vanishing field, must not end the input twice.
  const ended = useRef(false);
  const end = (run: () => void) => {
    if (ended.current) return;
    ended.current = true;
    run();
  };
  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), 30);
    return () => clearTimeout(timer);
  }, []);
  return (
    <input
      ref={field}
      className={props.className}
      placeholder={props.placeholder}
      value={props.value}
      onChange={(event) => props.onChange(event.target.value)}
      onBlur={() => end(props.onCommit)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') end(props.onCommit);
        if (event.key === 'Escape') end(props.onCancel);
      }}
    />
  );
}

function TabItem({ tab, inRecent, onMenu }: { tab: TabConfig; inRecent: boolean; onMenu(event: React.MouseEvent): void }) {
  const { t } = useTranslation();
  const active = useWorkspace((s) => s.activeTabId === tab.id);
  const live = useWorkspace((s) => !isFileKind(tab) && tabIsLive(tab, s.terminalStates));
  const kind = tab.shellType as ShellType | undefined;
  return (
    <li
      className={`tab-item${active ? ' active' : ''}`}
      data-tab-id={tab.id}
      draggable
      onDragStart={(event) => {
        event.dataTransfer.setData(TAB_DRAG_TYPE, tab.id);
        event.dataTransfer.effectAllowed = 'move';
      }}
      onClick={() => activateTab(tab.id)}
      onDoubleClick={() => {
        activateTab(tab.id);
        if (!isFileKind(tab)) startTab(tab);
      }}
      onContextMenu={onMenu}
    >
      <span className="icon" title={kind ? t(shellTypeLabelKey(kind)) : ''}>
        {kind && <Icon name={shellTypeIcon(kind)} />}
      </span>
      <span className="tab-name">{tab.name}</span>
      {kind === 'desk' && <PlainPictureMark tabId={tab.id} />}
      <SessionActivityDot tab={tab} />
      <button
        type="button"
        className="tab-close"
        title={t(live ? 'tabBar.closeTooltip' : 'tabBar.closeToRecent')}
        onClick={(event) => {
          event.stopPropagation();
          closeOrDisconnectTab(tab.id);
        }}
      >
        <Icon name="close" />
      </button>
      {inRecent && (
        <button
          type="button"
          className="tab-remove"
          title={t('tabBar.removeFromRecent')}
          onClick={(event) => {
            event.stopPropagation();
            void store().removeTab(tab.id);
            store().persist();
          }}
        >
          <Icon name="trash" />
        </button>
      )}
    </li>
  );
}

function TabMenu({
  menu,
  groups,
  onClose,
  onMoveOpen,
}: {
  menu: Extract<Menu, { kind: 'tab' }>;
  groups: TabGroup[];
  onClose(): void;
  onMoveOpen(): void;
}) {
  const { t } = useTranslation();
  const tab = useWorkspace((state) => state.tabs.find((candidate) => candidate.id === menu.tabId));
  const state = useWorkspace((s) => s.terminalStates[menu.tabId]);
  if (!tab) return null;
  const fileKind = isFileKind(tab);
  const live = isLive(state);
  const targets: { id: string | undefined; name: string }[] = [
    ...(tab.groupId ? [{ id: undefined, name: t('groups.defaultName') }] : []),
    ...groups.filter((group) => group.id !== tab.groupId).map((group) => ({ id: group.id, name: group.name })),
  ];
  const act = (run: () => void) => () => {
    onClose();
    run();
  };
  const confirmDelete = () =>
    askConfirm({
      ...deleteQuestion(tab, state, t),
      onConfirm: () => {
        void store().removeTab(tab.id);
        store().persist();
      },
    });
  return (
    <ul className="menu context-menu" {...overlayHole} style={{ left: menu.x, top: menu.y }} onClick={(event) => event.stopPropagation()}>
      <li>
        <button type="button" onClick={act(() => setLayout({ tabSettingsFor: tab.id }))}>
          {t('tabBar.contextSettings')}
        </button>
      </li>
      {!fileKind && !live && (
        <li>
          <button type="button" onClick={act(() => startTab(tab))}>
            {t('tabBar.contextConnect')}
          </button>
        </li>
      )}
      {!fileKind && live && (
        <li>
          <button type="button" onClick={act(() => store().disconnectTab(tab.id))}>
            {t('tabBar.contextDisconnect')}
          </button>
        </li>
      )}
      {isTerminalKind(tab) && (
        <>
          <li>
            <button type="button" data-action="split-vertical" onClick={act(() => splitTabPanes(tab.id, 'vertical'))}>
              {t('terminal.splitVertical')}
            </button>
          </li>
          <li>
            <button type="button" data-action="split-horizontal" onClick={act(() => splitTabPanes(tab.id, 'horizontal'))}>
              {t('terminal.splitHorizontal')}
            </button>
          </li>
        </>
      )}
      <li className="has-submenu">
        <button type="button" data-action="move-to" onClick={onMoveOpen}>
          {t('groups.moveTo')} <Icon name="caretRight" />
        </button>
        {menu.moveOpen && (
          <ul className="menu submenu" {...overlayHole}>
            {targets.length === 0 && <li className="menu-hint">{t('groups.noMoveTarget')}</li>}
            {targets.map((target) => (
              <li key={target.id ?? '__default__'}>
                <button
                  type="button"
                  onClick={act(() => {
                    store().updateTab(tab.id, { groupId: target.id });
                    store().persist();
                  })}
                >
                  {target.name}
                </button>
              </li>
            ))}
          </ul>
        )}
      </li>
      <li>
        <button type="button" data-action="close-tab" onClick={act(() => void store().closeTab(tab.id))}>
          {t('tabBar.contextClose')}
        </button>
      </li>
      <li>
        <button type="button" className="danger" data-action="delete-tab" onClick={act(confirmDelete)}>
          {t('tabBar.contextDelete')}
        </button>
      </li>
    </ul>
  );
}
